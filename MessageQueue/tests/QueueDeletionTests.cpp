/*
 * Checks which rows the deletion calls of the queue remove and which they leave alone: by session
 * with finished messages only, by session whatever the status, and by single uuid. Each test
 * starts with an empty database from the fixture. The returned counts are compared as well as the
 * remaining rows, because a repeated deletion must report 0.
 */
#include "MessageQueue/Queue/EventLogger.h"
#include "QueueTestSupport.h"
#include <gtest/gtest.h>

using namespace MessageQueue;
using namespace MessageQueueTest;

namespace {
// Members are built in this order, each from the one before it, and destroyed in reverse, so the
// folder outlives the connection and the queue using it.
struct DeletionFixture : ::testing::Test {
    TempDir dir;
    GRDBConnection connection = openTestDatabase(dir.path());
    GRDBMessageQueue queue{connection};

    void put(const std::string& uuid, MessageStatus status, std::optional<std::string> session) {
        auto m = makeMessage(uuid, status, "T.A", 10);
        m.sessionUuid = std::move(session);
        queue.connection().dbPool->write([&](Connection& db) { QueueSQL::saveRow(db, m, false); });
    }
    bool exists(const std::string& uuid) { return queue.message(uuid).has_value(); }
};
} // namespace

TEST_F(DeletionFixture, FinishedDeletionKeepsWaitingAndRunningMessages) {
    const MessageStatus all[] = {MessageStatus::pending, MessageStatus::ready,  MessageStatus::locked,
                                 MessageStatus::done,    MessageStatus::failed, MessageStatus::cancelled,
                                 MessageStatus::stop};
    // Creates one row per status twice, with session S and without a session, for example S-3 and
    // N-3 for done.
    for (auto s : all) {
        put("S-" + std::to_string(static_cast<int>(s)), s, std::string("S"));
        put("N-" + std::to_string(static_cast<int>(s)), s, std::nullopt);
    }
    put("other", MessageStatus::done, std::string("O"));
    // The four are done, failed, cancelled and stop, raw values 3 to 6. Pending, ready and locked
    // stay, and the finished row of session O isn't counted.
    EXPECT_EQ(queue.deleteFinishedMessages("S"), 4);
    for (auto s : all) {
        bool finished = static_cast<int>(s) >= 3;
        EXPECT_EQ(exists("S-" + std::to_string(static_cast<int>(s))), !finished) << static_cast<int>(s);
        EXPECT_TRUE(exists("N-" + std::to_string(static_cast<int>(s)))); // no session: never touched
    }
    EXPECT_TRUE(exists("other"));
    // The session variant removes the rest whatever the status, running ones included.
    EXPECT_EQ(queue.deleteMessages("S"), 3);
    EXPECT_EQ(queue.deleteMessages("S"), 0);
    // An empty session id must not match the rows that have no session; N-2, a locked one, is
    // still there afterwards.
    EXPECT_EQ(queue.deleteMessages(""), 0);
    EXPECT_TRUE(exists("N-2"));
}

TEST_F(DeletionFixture, SingleDeletionCountsAndLeavesChildrenAndEvents) {
    put("P", MessageStatus::locked, std::string("S"));
    auto child = makeMessage("C", MessageStatus::pending);
    child.parentUuid = "P";
    queue.save(child);
    GRDBEventLogger events(connection);
    auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(Platform::now());
    events.log(Event("E", "P", EventResult::success, "T.Done", std::string("{}"), now));
    // P is locked, yet deleting by uuid removes it: this call doesn't spare running messages.
    EXPECT_EQ(queue.deleteMessage("P"), 1);
    EXPECT_EQ(queue.deleteMessage("P"), 0);
    EXPECT_EQ(queue.deleteMessage("nothing"), 0);
    // Deletion propagates nothing: the child waits until a sweep releases it.
    EXPECT_EQ(queue.message("C")->status, MessageStatus::pending);
    // The event still names P as its message although that row is gone.
    EXPECT_EQ(events.events(now - std::chrono::seconds(1)).size(), 1u);
    queue.sweepPendingMessages();
    // Only leaving pending is checked; which status the sweep gives to a child without its parent
    // is left open.
    EXPECT_NE(queue.message("C")->status, MessageStatus::pending);
}
