#include <gtest/gtest.h>

#include <atomic>

#include "SourceIngestion/Shared/Application/ActivityProgressDelegate.h"
#include "tests/support/Eventually.h"

using namespace SourceIngestion;

TEST(ActivityProgressDelegate, ReportsGoStraightIntoTheActivity) {
    auto activity = Pipeline::Activity::make("task", "Task", std::nullopt, 1, 0);
    std::atomic<int> published{0};
    std::atomic<bool> completed{false};
    auto subscription = activity->subscribe([&](const Pipeline::Progress&) { ++published; },
                                            [&] { completed = true; });
    ActivityProgressDelegate delegate(activity);
    delegate.setTotalWorkUnits(100);
    delegate.setIndeterminate();
    auto progress = activity->getProgress();
    EXPECT_EQ(progress.totalUnitCount, 100);
    EXPECT_EQ(progress.completedUnitCount, -1);
    delegate.setCompletedUnits(10);
    delegate.didProgress(5);
    EXPECT_EQ(delegate.completedUnits(), 15);
    int before = published.load();
    delegate.setCompletedUnits(15); // unchanged: nothing published
    delegate.didProgress(0);        // an addition always publishes
    EXPECT_EQ(delegate.completedUnits(), 15);
    EXPECT_EQ(published.load(), before + 1);
    delegate.finishProgress();
    delegate.finishProgress();
    EXPECT_TRUE(QuilloTest::eventually([&] { return completed.load(); }));
    EXPECT_TRUE(activity->isFinished());
}
