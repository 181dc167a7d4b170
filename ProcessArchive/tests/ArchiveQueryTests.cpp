#include "../../MessageQueue/tests/QueueTestSupport.h"
#include "ProcessArchive/MessageQueueArchiveService.h"
#include <gtest/gtest.h>

using namespace MessageQueue;
using namespace MessageQueueTest;
using namespace ProcessArchive;

namespace {
struct QueryFixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<GRDBMessageQueue> queue =
        std::make_shared<GRDBMessageQueue>(openTestDatabase(dir.path()));
    std::unique_ptr<ProcessArchiveRepository> repository;
    std::unique_ptr<MessageQueueArchiveService> service;
    Platform::Date base =
        std::chrono::time_point_cast<std::chrono::seconds>(Platform::now()) -
        std::chrono::hours(1);

    void SetUp() override {
        repository = std::make_unique<ProcessArchiveRepository>(
            (dir.path() / ProcessArchiveRepository::kArchiveFileName).string(),
            queue->connection().dbPool->path().string(), "QuilloMessages.sqlite");
        repository->setUp();
        service = std::make_unique<MessageQueueArchiveService>(*repository);
    }
    Message make(const std::string& uuid, MessageStatus status, const std::string& name,
                 std::optional<std::string> session, int createdAt, std::optional<int> lockAt = std::nullopt,
                 std::optional<int> doneAt = std::nullopt) {
        Message m(uuid, status, name, "{}", std::nullopt, std::nullopt,
                  base + std::chrono::seconds(createdAt));
        m.sessionUuid = std::move(session);
        if (lockAt)
            m.lockDate = base + std::chrono::seconds(*lockAt);
        if (doneAt)
            m.doneDate = base + std::chrono::seconds(*doneAt);
        return m;
    }
    void live(const Message& m) {
        queue->connection().dbPool->write(
            [&](MessageQueue::Connection& db) { QueueSQL::saveRow(db, m, false); });
    }
};
} // namespace

TEST_F(QueryFixture, StatisticsUseDoneOrLockDateAndSortWithoutSession) {
    live(make("a1", MessageStatus::done, "T.A", std::string("S1"), 0, 5, 10));
    live(make("a2", MessageStatus::done, "T.A", std::string("S1"), 1, 30)); // lock only, later than a1's done
    live(make("b1", MessageStatus::ready, "T.B", std::string("S1"), 2));    // neither date
    live(make("n1", MessageStatus::failed, "T.A", std::nullopt, 3, 4, 6));
    auto stats = service->messageStats();
    ASSERT_EQ(stats.size(), 3u);
    // Sorted by session, name and status; the group without session comes after S1.
    EXPECT_EQ(stats[0].sessionUuid, "S1");
    EXPECT_EQ(stats[0].name, "T.A");
    EXPECT_EQ(stats[0].count, 2);
    ASSERT_TRUE(stats[0].lastActivityDate);
    EXPECT_EQ(*stats[0].lastActivityDate, base + std::chrono::seconds(30));
    EXPECT_EQ(stats[1].name, "T.B");
    EXPECT_EQ(stats[1].status, 1);
    EXPECT_FALSE(stats[1].lastActivityDate);
    EXPECT_FALSE(stats[2].sessionUuid);
    EXPECT_EQ(stats[2].status, 4);
    EXPECT_EQ(*stats[2].lastActivityDate, base + std::chrono::seconds(6));
}

TEST_F(QueryFixture, FirstMessageBySessionSkipsSingleAndSessionlessMessages) {
    live(make("s1-first", MessageStatus::done, "T.A", std::string("S1"), 0));
    live(make("s1-later", MessageStatus::done, "T.A", std::string("S1"), 9));
    live(make("s2-only", MessageStatus::done, "T.A", std::string("S2"), 0));
    live(make("none-1", MessageStatus::done, "T.A", std::nullopt, 0));
    live(make("none-2", MessageStatus::done, "T.A", std::nullopt, 1));
    // Two at the same earliest time: one entry.
    live(make("s3-x", MessageStatus::done, "T.A", std::string("S3"), 0));
    live(make("s3-y", MessageStatus::done, "T.A", std::string("S3"), 0));
    auto first = service->firstMessageBySession();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first.at("S1").uuid, "s1-first");
    EXPECT_EQ(first.at("S1").creationDate, base);
    auto s3 = first.at("S3").uuid;
    EXPECT_TRUE(s3 == "s3-x" || s3 == "s3-y") << s3;
}

TEST_F(QueryFixture, ArchivedRowsWithUnknownStatusAreNeverReturned) {
    live(make("ok", MessageStatus::done, "T.A", std::string("S"), 0));
    service->archive();
    queue->deleteMessage("ok");
    repository->connection()->execute(
        "INSERT INTO ArchivedMessage (uuid, name, status, input, creationDate, sessionUuid) VALUES "
        "('bad', 'T.A', 7, '{}', TIMESTAMP '2020-01-01 00:00:00', 'S'), ('neg', 'T.A', -1, '{}', TIMESTAMP "
        "'2020-01-01 00:00:00', 'S')");
    EXPECT_FALSE(service->message("bad"));
    EXPECT_FALSE(service->message("neg"));
    auto listed = service->messages(std::nullopt, {-1, 3, 7}, "S");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].uuid, "ok");
    EXPECT_EQ(listed[0].groupUuid, "ok");
    EXPECT_EQ(listed[0].creationDate, base);
    EXPECT_EQ(service->messages(std::set<std::string>{"T.B"}, {3}, "S").size(), 0u);
    EXPECT_EQ(service->messages(std::set<std::string>{"T.A", "T.B"}, {3}, "S").size(), 1u);
    // Statistics read every row, unknown statuses included.
    EXPECT_EQ(service->messageStats().size(), 3u);
}

TEST_F(QueryFixture, DeletingArchivedCopiesLeavesOtherSessionsAndLiveRows) {
    live(make("keep", MessageStatus::done, "T.A", std::string("S2"), 0));
    live(make("gone", MessageStatus::done, "T.A", std::string("S1"), 0));
    live(make("one", MessageStatus::done, "T.A", std::string("S1"), 1));
    service->archive();
    queue->deleteMessage("gone");
    queue->deleteMessage("keep");
    service->deleteMessage("no-such-uuid"); // matches nothing, no error
    service->deleteMessages("S1");
    EXPECT_FALSE(service->message("gone"));
    EXPECT_TRUE(service->message("one")); // still live in the queue
    EXPECT_TRUE(service->message("keep"));
    service->deleteMessage("keep");
    EXPECT_FALSE(service->message("keep"));
}
