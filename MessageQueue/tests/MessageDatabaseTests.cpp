/*
 * Checks the message database on real files in temporary folders: schema and connection settings,
 * migration from older versions, refusal of newer ones, the integrity check and emptying of the
 * write-ahead log. Older states are prepared through the record layer or with plain SQL, then
 * opened with openTestDatabase, which brings them to version 7. The record tests in between cover
 * status ranges, the JSON round trip and the mapping of rows to messages. Setup connections are
 * closed by an inner scope before the file is opened again.
 */
#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "MessageQueue/Database/CorePersistenceBridge.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "QueueTestSupport.h"
#include <gtest/gtest.h>

using namespace MessageQueue;
using namespace MessageQueueTest;

namespace {
// Returns the first column of the first row, or -1 when there is no row. No test here expects -1,
// so an empty result fails the comparison instead of passing as a count of 0.
std::int64_t scalar(QueueDatabase& pool, const std::string& sql) {
    return pool.read([&](Connection& db) {
        Statement s(db.handle(), sql);
        return s.step() ? s.int64(0) : -1;
    });
}

// A message file with only the first migrations of the list applied, through the record layer.
std::shared_ptr<CorePersistence::GRDBConnection> openAtVersion(const std::filesystem::path& folder,
                                                               std::size_t migrations) {
    CorePersistence::GRDBConnectionFactory::Options options;
    options.baseUrl = folder;
    options.databaseFileName = "QuilloMessages";
    auto connection = CorePersistence::GRDBConnectionFactory(options).open();
    auto all = makeMessageDatabaseSettings()->migrations();
    // Keeps the first entries of the ordered list, and the same number is handed to the settings
    // as their version. With 1, only the first migration runs and the file looks like a version 1
    // database.
    all.resize(migrations);
    CorePersistence::GRDBMigrator(connection,
                                  std::make_shared<CorePersistence::AppDatabaseSettings>(migrations, all))
        .migrate();
    return connection;
}
} // namespace

TEST(MessageDatabase, NewFileMigratesToVersionSevenWithSchema) {
    TempDir dir;
    auto connection = openTestDatabase(dir.path());
    EXPECT_EQ(connection.databaseFileName, "QuilloMessages.sqlite");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "QuilloMessages.sqlite"));
    auto& pool = *connection.dbPool;
    EXPECT_EQ(scalar(pool, "SELECT version FROM appConfiguration"), 7);
    EXPECT_EQ(scalar(pool, "SELECT COUNT(*) FROM pragma_table_info('message')"), 13);
    EXPECT_EQ(scalar(pool, "SELECT COUNT(*) FROM pragma_table_info('event')"), 8);
    auto indexes = [&](const std::string& name) {
        return scalar(pool, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='" + name + "'");
    };
    for (auto index :
         {"idx_msg_group_status", "idx_msg_session_name_status", "idx_msg_status_sessionUuid",
          "idx_msg_name_status_creationDate", "idx_msg_parent_status", "idx_msg_status_creationDate",
          "index_newmessage_on_status", "index_newmessage_on_creationDate", "index_newmessage_on_entityUuid",
          "index_newmessage_on_runner", "index_event_on_messageUuid"})
        EXPECT_EQ(indexes(index), 1) << index;
    // Prefixes of composite indexes, and indexes no query uses, are gone since V7.
    for (auto index : {"index_newmessage_on_name", "idx_msg_name_status", "index_newmessage_on_groupUuid",
                       "index_newmessage_on_parentUuid", "index_newmessage_on_sessionUuid",
                       "index_newmessage_on_lockDate", "index_newmessage_on_doneDate"})
        EXPECT_EQ(indexes(index), 0) << index;
    // SQLite keeps this setting and synchronous per connection, so both are asked through write to
    // reach the writer's connection. 67108864 bytes are 64 MiB.
    EXPECT_EQ(pool.write([](Connection& db) {
        Statement s(db.handle(), "PRAGMA journal_size_limit");
        return s.step() ? s.int64(0) : -1;
    }),
              67108864);
    EXPECT_EQ(pool.write([](Connection& db) {
        Statement s(db.handle(), "PRAGMA synchronous");
        return s.step() ? s.int64(0) : -1;
    }),
              1); // NORMAL
    EXPECT_EQ(scalar(pool, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(pool.read([](Connection& db) {
        Statement s(db.handle(), "PRAGMA journal_mode");
        return s.step() ? s.text(0) : std::string();
    }),
              "wal");
}

TEST(MessageDatabase, SuffixNamesTheFile) {
    EXPECT_EQ(messageDatabaseFileName(std::string("dev")), "QuilloMessages-dev.sqlite");
}

TEST(MessageDatabase, VersionOneDatabaseMigratesAndPurgesUnqualifiedNames) {
    TempDir dir;
    {
        // The connection lives only inside this block, so the version 1 file is released before
        // openTestDatabase migrates it.
        auto v1 = openAtVersion(dir.path(), 1);
        v1->dbPool().write([](CorePersistence::Database& db) {
            // A has a module part before the dot and B has none, which is the difference the purge
            // is meant to act on. Neither row names a group, session or runner.
            db.execute("INSERT INTO message (uuid, name, status, input, creationDate) VALUES "
                       "('A', 'Mod.Cmd', 3, '{}', '2024-01-01 00:00:00.000'), ('B', 'Legacy', 1, '{}', "
                       "'2024-01-01 00:00:00.000')");
        });
    }
    auto connection = openTestDatabase(dir.path(), true);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "QuilloMessages.sqlite.backup-v1"));
    GRDBMessageQueue queue(connection);
    auto a = queue.message("A");
    ASSERT_TRUE(a);
    // The migrations filled the group with the message's own uuid, the same rule the Message
    // constructor follows. A group left NULL would make reading this row throw.
    EXPECT_EQ(a->groupUuid, "A");
    EXPECT_FALSE(a->sessionUuid);
    EXPECT_FALSE(a->runner);
    EXPECT_FALSE(queue.message("B"));
    EXPECT_EQ(scalar(*connection.dbPool, "SELECT version FROM appConfiguration"), 7);
}

TEST(MessageDatabase, NewerVersionIsRefusedAndCurrentVersionUntouched) {
    TempDir dir;
    { openTestDatabase(dir.path()); }
    { openTestDatabase(dir.path()); } // at version 7 nothing runs again
    {
        // Raises the stored version to 8, one above the newest known, by opening the file
        // directly. The block closes this connection before the refusal is tested.
        CorePersistence::DatabaseQueue db((dir.path() / "QuilloMessages.sqlite").string());
        db.write([](CorePersistence::Database& d) { d.execute("UPDATE appConfiguration SET version = 8"); });
    }
    EXPECT_THROW(openTestDatabase(dir.path()), FutureDatabaseVersionError);
}

// A file migrated before the record layer took over keeps its applied
// identifiers in "schema_migration": they are adopted, nothing runs twice.
TEST(MessageDatabase, LegacyMigrationBookkeepingIsAdopted) {
    TempDir dir;
    {
        CorePersistence::DatabaseQueue db((dir.path() / "QuilloMessages.sqlite").string());
        db.write([](CorePersistence::Database& d) {
            // Runs the first three migrations directly, so the record layer's own bookkeeping
            // table isn't written. The identifiers and the version number 3 below are added by
            // hand to complete the older state.
            for (std::size_t i = 0; i < 3; ++i)
                MessageDatabaseSettings::migrations()[i].migrate(d);
            d.execute("CREATE TABLE schema_migration (identifier TEXT NOT NULL PRIMARY KEY)");
            d.execute("INSERT INTO schema_migration VALUES ('V1_Message_Init'), "
                      "('V2_AddErrorManagementAndEventLogger'), "
                      "('V3_AddCompositeIndexes')");
            d.execute("INSERT INTO appConfiguration (id, version) VALUES (1, 3)");
            d.execute("INSERT INTO message (uuid, name, status, input, creationDate, groupUuid) VALUES "
                      "('A', 'Mod.Cmd', 1, '{}', '2024-01-01 00:00:00.000', 'A')");
        });
    }
    auto connection = openTestDatabase(dir.path());
    auto& pool = *connection.dbPool;
    EXPECT_EQ(scalar(pool, "SELECT version FROM appConfiguration"), 7);
    EXPECT_EQ(scalar(pool, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'schema_migration'"), 0);
    // Seven entries are the three adopted identifiers plus the four migrations that ran on this
    // opening.
    EXPECT_EQ(scalar(pool, "SELECT COUNT(*) FROM quillo_migrations"), 7);
    EXPECT_EQ(
        scalar(pool,
               "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='idx_msg_parent_status'"),
        1);
    // The row inserted before the change of bookkeeping is still there with its status.
    EXPECT_EQ(GRDBMessageQueue(connection).message("A")->status, MessageStatus::ready);
}

TEST(MessageDatabase, IntegrityCheckRunsAtMostWeekly) {
    TempDir dir;
    auto connection = openTestDatabase(dir.path());
    auto now = Platform::now();
    // The time is passed in, so no waiting is needed. The first check on a new file is due, one 24
    // hours later is not, and one after 8 days (192 hours) is past the weekly limit of 168.
    EXPECT_TRUE(runIntegrityCheckIfDue(connection, now));
    EXPECT_FALSE(runIntegrityCheckIfDue(connection, now + std::chrono::hours(24)));
    EXPECT_TRUE(runIntegrityCheckIfDue(connection, now + std::chrono::hours(24 * 8)));
}

TEST(MessageRecords, StatusAndEquality) {
    // 6 is the last valid status and 7 the first beyond it; for results the first invalid number
    // is 2.
    EXPECT_EQ(messageStatusFromRawValue(6), MessageStatus::stop);
    EXPECT_FALSE(messageStatusFromRawValue(7));
    EXPECT_FALSE(eventResultFromRawValue(2));
    Message a("U", MessageStatus::ready, "M.C", "{}");
    EXPECT_EQ(a.groupUuid, "U");
    Message g("U", MessageStatus::ready, "M.C", "{}", std::string("G"));
    EXPECT_EQ(g.groupUuid, "G");
    auto b = a;
    b.runner = "r";
    EXPECT_NE(a, b);
    auto c = makeMessage("C", MessageStatus::locked);
    c.runner = "r";
    auto json = Platform::JSON(c);
    // Locked is written as the integer 2 and the unset output as null. Reading the JSON back must
    // give an equal message, runner included.
    EXPECT_EQ(json["status"], 2);
    EXPECT_TRUE(json["output"].is_null());
    EXPECT_EQ(json.get<Message>(), c);
}

TEST(MessageRecords, RowMappingKeepsMillisecondsAndRejectsBadRows) {
    TempDir dir;
    GRDBMessageQueue queue(openTestDatabase(dir.path()));
    auto m = makeMessage("A", MessageStatus::ready);
    // 1234 microseconds are one whole millisecond and 234 microseconds. The expected date is cast
    // to milliseconds, so the finer part has to be lost in storage while the whole millisecond is
    // kept.
    m.creationDate += std::chrono::microseconds(1234);
    queue.save(m);
    auto back = queue.message("A");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->creationDate, std::chrono::time_point_cast<std::chrono::milliseconds>(m.creationDate));
    EXPECT_FALSE(back->output);
    // Plain SQL is needed for these rows: S7 has a status outside the enum and NG has a NULL
    // group, which a Message's plain string can't express. The table itself accepts both.
    queue.connection().dbPool->write([](Connection& db) {
        db.execute("INSERT INTO message (uuid, name, status, input, creationDate, groupUuid) VALUES "
                   "('S7', 'M.C', 7, '{}', '2024-01-01 00:00:00.000', 'S7'), ('NG', 'M.C', 1, '{}', "
                   "'2024-01-01 00:00:00.000', NULL)");
    });
    // A row that exists but can't be mapped throws, which keeps it apart from an unknown uuid,
    // where the result is empty.
    EXPECT_THROW(queue.message("S7"), MessageQueueError);
    EXPECT_THROW(queue.message("NG"), MessageQueueError);
}

#include "MessageQueue/Database/MessageDatabaseRegistration.h"

TEST(MessageDatabase, RegistrationProvidesTheConnectionUnderMessage) {
    TempDir dir;
    auto container = Platform::Container::create();
    MessageDatabaseOptions options;
    options.folder = dir.path();
    options.fileNameSuffix = "test";
    auto registered = registerGRDBMessageDatabase(*container, options);
    auto resolved = container->resolve<GRDBConnection>("message");
    // Comparing the pointers shows that the container hands out the registered connection itself,
    // not a second one on the same file.
    EXPECT_EQ(resolved.get(), registered.get());
    EXPECT_EQ(resolved->databaseFileName, "QuilloMessages-test.sqlite");
}

TEST(MessageDatabase, TruncatingCheckpointEmptiesTheLog) {
    TempDir dir;
    auto connection = openTestDatabase(dir.path());
    GRDBMessageQueue queue(connection);
    for (int i = 0; i < 50; ++i)
        queue.save(makeMessage("M" + std::to_string(i), MessageStatus::ready));
    auto wal = dir.path() / "QuilloMessages.sqlite-wal";
    // Makes sure the log holds something first; otherwise the size of 0 checked below would prove
    // nothing.
    ASSERT_GT(std::filesystem::file_size(wal), 0u);
    truncateMessageWAL(connection, "test");
    EXPECT_EQ(std::filesystem::file_size(wal), 0u);
    // The messages are still readable with the log at 0 bytes, so the checkpoint moved them into
    // the main file.
    EXPECT_EQ(queue.messages(MessageStatus::ready).size(), 50u);
}

// Writer statements are kept across transactions: one left on a row must not
// hold a read snapshot that keeps the checkpoint from emptying the log.
TEST(MessageDatabase, KeptStatementsHoldNoSnapshotAfterTheirTransaction) {
    TempDir dir;
    auto connection = openTestDatabase(dir.path());
    GRDBMessageQueue queue(connection);
    for (int i = 0; i < 5; ++i)
        queue.save(makeMessage("M" + std::to_string(i), MessageStatus::ready));
    auto firstUuid = [&] {
        return connection.dbPool->write([](Connection& db) {
            auto& s = db.cached("SELECT uuid FROM message ORDER BY uuid");
            // One step leaves the statement standing on the first of five rows, without reaching
            // the end. That is the state which could hold a snapshot open if it weren't reset when
            // the transaction ends.
            return s.step() ? s.text(0) : std::string();
        });
    };
    EXPECT_EQ(firstUuid(), "M0");
    truncateMessageWAL(connection, "test");
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "QuilloMessages.sqlite-wal"), 0u);
    // A statement that had merely carried on would return "M1" here.
    EXPECT_EQ(firstUuid(), "M0"); // the kept statement starts over
}
