/*
 * Checks the event log in two parts: storing, filtering and deleting events, and observing new
 * events by name. Observers run on another thread, so the second test guards its shared list with
 * a mutex and waits for each expected delivery before it goes on.
 */
#include "MessageQueue/Queue/EventLogger.h"
#include "QueueTestSupport.h"
#include <gtest/gtest.h>

using namespace MessageQueue;
using namespace MessageQueueTest;

namespace {
// The time is cut to whole milliseconds, and secondsAgo moves it into the past so that date
// filters have something to tell apart. The events share the message uuid "M1", though no such
// message is stored.
Event makeEvent(const std::string& uuid, const std::string& name, EventResult result, int secondsAgo = 0) {
    return Event(uuid, "M1", result, name, std::string("{}"),
                 std::chrono::time_point_cast<std::chrono::milliseconds>(Platform::now()) -
                     std::chrono::seconds(secondsAgo));
}
} // namespace

TEST(EventLogger, StoresReadsAndDeletes) {
    TempDir dir;
    GRDBEventLogger logger(openTestDatabase(dir.path()));
    logger.log(makeEvent("E1", "M.Done", EventResult::success, 10));
    logger.log(makeEvent("E1", "M.Done", EventResult::success, 10)); // same uuid replaces
    logger.log(makeEvent("E2", "M.Failed", EventResult::failure, 5));
    // The window of 60 seconds covers both events, which are 10 and 5 seconds old; the later query
    // starts an hour ahead and so finds none.
    auto since = Platform::now() - std::chrono::seconds(60);
    EXPECT_EQ(logger.events(since).size(), 2u);
    EXPECT_EQ(logger.events(since, "M.Failed").size(), 1u);
    EXPECT_TRUE(logger.events(Platform::now() + std::chrono::hours(1)).empty());
    // One and not two, because the second E1 replaced the first; E2 is a failure and stays.
    EXPECT_EQ(logger.deleteSucceededEvents(), 1);
    EXPECT_EQ(logger.deleteSucceededEvents(), 0);
    EXPECT_FALSE(logger.message("none"));
}

TEST(EventLogger, ObservesNewestEventOfNames) {
    TempDir dir;
    GRDBEventLogger logger(openTestDatabase(dir.path()));
    logger.log(makeEvent("E0", "M.A", EventResult::success));
    std::mutex m;
    std::vector<std::string> seen;
    logger.observe({"M.A"}, [&](const Event& e) {
        std::lock_guard lock(m);
        seen.push_back(e.uuid);
    });
    std::atomic<int> emptyCalls{0};
    logger.observe({}, [&](const Event&) { ++emptyCalls; });
    auto count = [&] {
        std::lock_guard lock(m);
        return seen.size();
    };
    // E0 was logged before the observer existed, so its delivery shows that observing starts with
    // the newest stored match. Waiting for it here keeps E2 from becoming the newest match first.
    ASSERT_TRUE(eventually([&] { return count() == 1; }));
    logger.log(makeEvent("E1", "M.B", EventResult::success));
    logger.log(makeEvent("E2", "M.A", EventResult::failure));
    ASSERT_TRUE(eventually([&] { return count() == 2; }));
    // Observations are evaluated in order on one thread: once a later one has
    // seen a marker written after E2, the first one has seen everything before it.
    std::atomic<bool> marked{false};
    // The flag is only ever raised: once MARK has been seen, a later call can't reset it.
    logger.observe({"M.Marker"}, [&](const Event& e) { marked = marked || e.uuid == "MARK"; });
    logger.log(makeEvent("MARK", "M.Marker", EventResult::success));
    ASSERT_TRUE(eventually([&] { return marked.load(); }));
    std::lock_guard lock(m);
    EXPECT_EQ(seen, (std::vector<std::string>{"E0", "E2"}));
    EXPECT_EQ(emptyCalls.load(), 0);
    // Cancelling twice checks that a repeated call is accepted.
    logger.cancelObservations();
    logger.cancelObservations();
}
