#include "../../MessageQueue/tests/QueueTestSupport.h"
#include "ProcessArchive/ArchiveLog.h"
#include "ProcessArchive/FileEventArchiveService.h"
#include "ProcessArchive/MessageQueueArchiveService.h"
#include "tests/support/ConfiguredLog.h"
#include <gtest/gtest.h>
#include <thread>

using namespace MessageQueue;
using namespace MessageQueueTest;
using namespace ProcessArchive;

namespace {
struct ArchiveFixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<GRDBMessageQueue> queue =
        std::make_shared<GRDBMessageQueue>(openTestDatabase(dir.path()));
    std::string sqlitePath = queue->connection().dbPool->path().string();
    std::unique_ptr<ProcessArchiveRepository> repository;
    std::unique_ptr<MessageQueueArchiveService> service;

    void SetUp() override {
        repository = std::make_unique<ProcessArchiveRepository>(
            (dir.path() / ProcessArchiveRepository::kArchiveFileName).string(), sqlitePath,
            "QuilloMessages.sqlite");
        repository->setUp();
        service = std::make_unique<MessageQueueArchiveService>(*repository);
    }
    void put(const std::string& uuid, MessageStatus status, std::optional<std::string> session,
             int secondsAgo) {
        auto m = makeMessage(uuid, status, "T.A", secondsAgo);
        m.sessionUuid = session;
        queue->connection().dbPool->write(
            [&](MessageQueue::Connection& db) { QueueSQL::saveRow(db, m, false); });
    }
};
} // namespace

TEST(ArchiveLog, BothLoggersWriteToTheConfiguredDestinations) {
    QuilloTest::ConfiguredLog log;
    ProcessArchive::repositoryLogger()->info("from the repository");
    ProcessArchive::archiveServiceLogger()->info("from the service");
    for (const char* line : {"[ProcessArchiveRepository] [info] from the repository",
                             "[MessageQueueArchiveService] [info] from the service"})
        EXPECT_NE(log.text().find(line), std::string::npos) << line << " not in\n" << log.text();
}

TEST(ProcessArchiveRepository, AliasRules) {
    struct Case {
        std::string name;
        bool valid;
    };
    for (auto c : std::vector<Case>{{"QuilloMessages", true},
                                    {"_a1", true},
                                    {"Éléments", true},
                                    {"1abc", false},
                                    {"", false},
                                    {"a.b", false},
                                    {"a b", false},
                                    {"x'; DROP", false}})
        EXPECT_EQ(ProcessArchiveRepository::isValidIdentifier(c.name), c.valid) << c.name;
    TempDir dir;
    auto archive = (dir.path() / "a.db").string();
    EXPECT_THROW(ProcessArchiveRepository(archive, "x", ".sqlite"), ProcessArchiveRepositoryError);
    EXPECT_THROW(ProcessArchiveRepository(archive, "x", "Q.sqlite.sqlite"), ProcessArchiveRepositoryError);
    ProcessArchiveRepository ok(archive, "x", "QuilloMessages.sqlite");
    EXPECT_EQ(ok.sqliteDatabaseName(), "QuilloMessages");
    EXPECT_THROW(ProcessArchiveRepository((dir.path() / "missing" / "a.db").string(), "x", "Q"),
                 ProcessArchiveRepositoryError);
}

TEST(SerialConnectionGate, WaitersAreServedInArrivalOrder) {
    SerialConnectionGate gate(nullptr);
    gate.release(); // releasing a free gate keeps it free
    gate.acquire();
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            gate.acquire();
            {
                std::lock_guard lock(m);
                order.push_back(i);
            }
            gate.release();
        });
        while (gate.waiterCount() != i + 1)
            std::this_thread::yield();
    }
    gate.release();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(gate.waiterCount(), 0);
    gate.acquire(); // free again: returns at once
    gate.release();
}

TEST_F(ArchiveFixture, PrunableRoundCopiesOnlyFinishedHistoryBeforeCutoff) {
    put("old-done", MessageStatus::done, std::string("S1"), 100);
    put("old-failed", MessageStatus::failed, std::nullopt, 100);
    put("busy-done", MessageStatus::done, std::string("S2"), 100);
    put("busy-running", MessageStatus::locked, std::string("S2"), 100);
    put("recent", MessageStatus::done, std::nullopt, 0);
    auto cutoff = Platform::now() - std::chrono::seconds(50);
    EXPECT_EQ(service->archivePrunableMessages(cutoff), 2);
    auto archived = service->lastArchivedUuids();
    std::sort(archived.begin(), archived.end());
    EXPECT_EQ(archived, (std::vector<std::string>{"old-done", "old-failed"}));
    // A second round copies them again, one row per uuid.
    EXPECT_EQ(service->archivePrunableMessages(cutoff), 2);
    EXPECT_EQ(repository->connection()->query("SELECT COUNT(*) FROM ArchivedMessage").int64(0, 0), 2);
}

TEST_F(ArchiveFixture, QueueRowsAreDeletedOnlyOnceArchived) {
    put("a", MessageStatus::done, std::string("S1"), 100);
    put("b", MessageStatus::done, std::nullopt, 100);
    auto cutoff = Platform::now() - std::chrono::seconds(50);
    EXPECT_EQ(service->archiveAndPruneMessages(cutoff, *queue), 2);
    EXPECT_FALSE(queue->message("a"));
    auto back = service->message("a");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, MessageStatus::done);
    EXPECT_EQ(back->sessionUuid, "S1");
    EXPECT_EQ(back->groupUuid, "a");
    // Nothing prunable: nothing copied, nothing deleted.
    put("live", MessageStatus::ready, std::nullopt, 100);
    EXPECT_EQ(service->archiveAndPruneMessages(cutoff, *queue), 0);
    EXPECT_TRUE(queue->message("live"));
    EXPECT_EQ(queue->deleteArchivedMessages({}), 0);
}

TEST_F(ArchiveFixture, ViewShowsLiveRowsOverArchivedCopies) {
    put("m1", MessageStatus::done, std::string("S"), 30);
    put("m2", MessageStatus::done, std::string("S"), 20);
    service->archive();
    auto m1 = *queue->message("m1");
    m1.status = MessageStatus::failed;
    m1.lockDate = m1.creationDate;
    queue->connection().dbPool->write(
        [&](MessageQueue::Connection& db) { QueueSQL::saveRow(db, m1, false); });
    queue->deleteMessage("m2");
    EXPECT_EQ(service->message("m1")->status, MessageStatus::failed); // live wins
    EXPECT_EQ(service->message("m2")->status, MessageStatus::done);   // archived copy
    auto stats = service->messageStats();
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].status, 3);
    EXPECT_EQ(stats[1].status, 4);
    EXPECT_TRUE(stats[1].lastActivityDate);
    auto first = service->firstMessageBySession();
    ASSERT_EQ(first.count("S"), 1u);
    EXPECT_EQ(first["S"].uuid, "m1");
    EXPECT_EQ(service->messages(std::nullopt, {3, 4}, "S").size(), 2u);
    EXPECT_TRUE(service->messages(std::nullopt, {}, "S").empty());
    EXPECT_TRUE(service->messages(std::set<std::string>{}, {3}, "S").empty());
    service->deleteMessages("S");
    EXPECT_FALSE(service->message("m2"));
    EXPECT_TRUE(service->message("m1")); // still live
}

TEST_F(ArchiveFixture, ArchiveSurvivesReopen) {
    put("kept", MessageStatus::done, std::nullopt, 100);
    service->archive();
    FileEventArchiveService files(*repository);
    files.archive("/a/b.jpg", "E", Platform::now(), "Created");
    service.reset();
    repository.reset();
    queue->deleteMessage("kept");
    ProcessArchiveRepository again((dir.path() / ProcessArchiveRepository::kArchiveFileName).string(),
                                   sqlitePath, "QuilloMessages");
    again.setUp();
    MessageQueueArchiveService reopened(again);
    EXPECT_TRUE(reopened.message("kept"));
    EXPECT_EQ(FileEventArchiveService(again)
                  .fileEvents(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)
                  .size(),
              1u);
}

TEST_F(ArchiveFixture, FileEventFilters) {
    FileEventArchiveService files(*repository);
    auto t0 = std::chrono::time_point_cast<std::chrono::microseconds>(Platform::now());
    files.archive("/photos/a_1.jpg", "E1", t0, "Created");
    files.archive("/photos/ab1.jpg", "E2", t0 + std::chrono::seconds(1), "Deleted");
    files.archive("/other/c.jpg", "E1", t0 + std::chrono::seconds(2), "Created");
    auto all = files.fileEvents(std::nullopt, std::vector<std::string>{}, std::nullopt, std::nullopt,
                                std::vector<std::string>{});
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(
        files.fileEvents(std::string("/photos/%"), std::nullopt, std::nullopt, std::nullopt, std::nullopt)
            .size(),
        2u);
    EXPECT_EQ(files
                  .fileEvents(std::string("/photos/a_1.jpg"), std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt)
                  .size(),
              1u);
    EXPECT_EQ(
        files.fileEvents(std::string("/photos/a_%"), std::nullopt, std::nullopt, std::nullopt, std::nullopt)
            .size(),
        2u);
    auto bounded = files.fileEvents(std::nullopt, std::vector<std::string>{"E1"}, t0,
                                    t0 + std::chrono::seconds(2), std::vector<std::string>{"Created"});
    EXPECT_EQ(bounded.size(), 2u);
    EXPECT_TRUE(
        files.fileEvents(std::nullopt, std::nullopt, t0 + std::chrono::seconds(5), t0, std::nullopt).empty());
    auto first = files.fileEvents(std::string("/photos/a_1.jpg"), std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt);
    EXPECT_EQ(first[0].eventTimestamp, t0);
}

TEST_F(ArchiveFixture, UnreadableMessageDatabaseIsReportedAndArchiveKept) {
    put("kept", MessageStatus::done, std::nullopt, 100);
    service->archive();
    service.reset();
    repository.reset();
    ProcessArchiveRepository blind((dir.path() / ProcessArchiveRepository::kArchiveFileName).string(),
                                   (dir.path() / "absent.sqlite").string(), "QuilloMessages");
    blind.setUp();
    MessageQueueArchiveService failing(blind);
    try {
        failing.archive();
        FAIL() << "archiving without a readable message database succeeded";
    } catch (const ProcessArchive::DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot read the message database"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "absent.sqlite")); // opened read-only, never created
    EXPECT_EQ(blind.connection()->query("SELECT COUNT(*) FROM ArchivedMessage").int64(0, 0), 1);
}
