#include <gtest/gtest.h>

#include "CoreMediaIO/Video/Summary/VideoSnapshotPolicy.h"

using namespace CoreMediaIO;
using namespace CoreMediaIO::VideoSnapshotPolicies;

namespace {
std::vector<double> times(const std::vector<ScheduledSnapshot>& s) {
    std::vector<double> out;
    for (const auto& e : s)
        out.push_back(e.time);
    return out;
}
VideoSnapshotPolicy::ComputedFrame frame(std::int64_t ms) { return {CMTime::make(ms, 1000), nullptr}; }
} // namespace

TEST(VideoSnapshotPolicyTest, DefaultGrids) {
    const auto five = times(schedule(defaultList(), 5, 1));
    ASSERT_EQ(five.size(), 11u);
    EXPECT_EQ(five.back(), 5.0);
    const auto long125 = times(schedule(defaultList(), 125, 1));
    ASSERT_EQ(long125.size(), 64u);
    EXPECT_EQ(long125[62], 124.0);
    EXPECT_EQ(long125.back(), 125.0);
    EXPECT_EQ(times(schedule(defaultList(), 0, 1)), (std::vector<double>{0}));
    EXPECT_EQ(interval(defaultList(), 7200, 1), 20);
    EXPECT_EQ(interval(defaultList(), 3600, 1), 10);
    EXPECT_EQ(interval(defaultList(), 0, 1), 1);
}

TEST(VideoSnapshotPolicyTest, TimeGridTable) {
    EXPECT_EQ(timeGrid(1, 0.4), (std::vector<double>{0, 0.4, 0.8, 1}));
    EXPECT_EQ(timeGrid(0.1, 0.5), (std::vector<double>{0, 0.1}));
    EXPECT_EQ(timeGrid(3, 0), (std::vector<double>{0, 3}));
    EXPECT_EQ(timeGrid(0, 0), (std::vector<double>{0}));
    EXPECT_EQ(timeGrid(-1, 2), (std::vector<double>{0}));
    EXPECT_EQ(timeGrid(2.001, 2), (std::vector<double>{0, 2})); // within a thousandth of the interval
}

TEST(VideoSnapshotPolicyTest, Tolerances) {
    EXPECT_EQ(generationTolerance(defaultList(), 59, 1), CMTime::zero());
    EXPECT_EQ(generationTolerance(defaultList(), 7200, 1), CMTime::make(1000, 100));
    EXPECT_EQ(generationTolerance(defaultList(), 120, 1), CMTime::make(100, 100));
    const auto unlimited = generationTolerance(defaultList(), 7201, 1);
    EXPECT_TRUE(unlimited.flags & CMTime::positiveInfinity);
}

TEST(VideoSnapshotPolicyTest, SuppliedFrames) {
    const std::vector<VideoSnapshotPolicy> onlyFrames{VideoSnapshotPolicy::usingFrames({frame(3000), frame(1000), frame(9000)})};
    EXPECT_EQ(times(schedule(onlyFrames, 5, 2)), (std::vector<double>{1, 3}));
    const std::vector<VideoSnapshotPolicy> outside{VideoSnapshotPolicy::usingFrames({frame(9000)})};
    EXPECT_EQ(times(schedule(outside, 5, 2)), (std::vector<double>{0, 2, 4, 5}));

    const std::vector<VideoSnapshotPolicy> mixed{VideoSnapshotPolicy::by(0, 2),
                                                 VideoSnapshotPolicy::usingFrames({frame(2001), frame(4003)})};
    const auto s = schedule(mixed, 6, 1);
    EXPECT_EQ(times(s), (std::vector<double>{0, 2.001, 4, 4.003, 6}));
    EXPECT_TRUE(s[1].frame);
    EXPECT_FALSE(s[2].frame);

    const std::vector<VideoSnapshotPolicy> order{VideoSnapshotPolicy::by(0, 0.5), VideoSnapshotPolicy::by(3600, 20)};
    EXPECT_EQ(interval(order, 5000, 1), 0.5);
}
