/*
 * Exercises connection set-up, record helpers and the two-stage migrator against real SQLite
 * databases, in temporary folders or in memory. The migrator tests build settings from a target
 * version and a list of migrations, run a migrator over an in-memory connection, then compare a
 * shared event log with the rows and version left behind. Structure parts have to run before data
 * parts, because the data parts insert into a table that the first structure part creates. Later
 * runs reuse the same connection and settings, which is how the tests tell repeated work from work
 * that was already recorded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "CorePersistence/Helpers/RecordHelpers.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "CorePersistence/Records/AppConfiguration.h"
#include "TestSupport.h"

using namespace CorePersistence;
using CorePersistenceTests::TempDir;
namespace fs = std::filesystem;

// An empty suffix is not the same as no suffix: "" still adds the dash and gives "Quillo-", while
// nullopt gives plain "Quillo".
TEST(GRDBConnectionFactoryTests, NamesFilesWithOptionalSuffix) {
    struct Case {
        std::optional<std::string> suffix;
        std::string name;
    } cases[] = {{"2", "Quillo-2"}, {std::nullopt, "Quillo"}, {"", "Quillo-"}};
    for (const auto& c : cases) {
        GRDBConnectionFactory f({"/data", "Quillo", c.suffix, "sqlite", false, std::nullopt});
        EXPECT_EQ(f.connectionName(), c.name);
        EXPECT_EQ(f.databaseURL(), fs::path("/data") / (c.name + ".sqlite"));
    }
}

TEST(GRDBConnectionFactoryTests, ConfigurationAndPreparation) {
    TempDir dir;
    // Unset, zero and negative sizes must all fall back to SQLite's default; 1 is the smallest
    // size that is applied.
    for (std::optional<std::int64_t> cache :
         {std::optional<std::int64_t>{}, std::optional<std::int64_t>{0}, std::optional<std::int64_t>{-5},
          std::optional<std::int64_t>{1}, std::optional<std::int64_t>{20000}}) {
        GRDBConnectionFactory f({dir.path(), "Cache", std::nullopt, "sqlite", false, cache});
        auto config = f.makeConfiguration();
        EXPECT_TRUE(config.foreignKeysEnabled);
        EXPECT_EQ(config.maximumReaderCount, 16);
        EXPECT_EQ(config.busyTimeout, std::chrono::milliseconds(10000));
        EXPECT_FALSE(config.publicStatementArguments);
        EXPECT_EQ(config.label, "Cache");
        auto connection = f.open();
        auto size = connection->dbPool().writeWithoutTransaction(
            [](Database& db) { return *db.fetchValue<std::int64_t>("PRAGMA cache_size"); });
        // SQLite reads a negative cache_size as KiB rather than pages, so a setting of 20000 must
        // come back as -20000.
        if (cache && *cache >= 1)
            EXPECT_EQ(size, -*cache);
        else
            EXPECT_EQ(size, -2000); // SQLite's default
        // Foreign key enforcement is set per connection, so a reading connection is checked too,
        // not just the configuration value.
        EXPECT_TRUE(connection->dbPool().read([](Database& db) { return foreignKeysEnabled(db); }));
        // Each pass reuses the same folder and file name, so the files are closed and deleted
        // before the next cache size is tried.
        connection->close();
        f.deleteDatabaseFiles();
    }
}

// SQLite normally removes the -wal and -shm files when the last connection closes. Here both must
// outlive close(), and deleting the database must then clear them away.
TEST(GRDBConnectionFactoryTests, PersistentWALSurvivesCloseAndDeleteRemovesAllFiles) {
    TempDir dir;
    GRDBConnectionFactory f({dir.path(), "Quillo", "t", "sqlite", false, std::nullopt});
    auto connection = f.openCoordinated();
    EXPECT_EQ(connection->databaseFileName(), "Quillo-t");
    connection->dbPool().write([](Database& db) { db.execute("CREATE TABLE x (a)"); });
    connection->dbPool().read([](Database& db) { db.fetchAll("SELECT * FROM x"); });
    connection->close();
    EXPECT_TRUE(fs::exists(dir.path() / "Quillo-t.sqlite-wal"));
    EXPECT_TRUE(fs::exists(dir.path() / "Quillo-t.sqlite-shm"));
    // Taking the WAL away by hand makes the delete meet a missing companion file; it must still
    // remove the other two.
    fs::remove(dir.path() / "Quillo-t.sqlite-wal");
    connection->deleteDatabaseFiles();
    EXPECT_FALSE(fs::exists(dir.path() / "Quillo-t.sqlite"));
    EXPECT_FALSE(fs::exists(dir.path() / "Quillo-t.sqlite-shm"));
}

TEST(GRDBConnectionFactoryTests, InMemoryHasNoFilesAndOpeningGarbageFails) {
    TempDir dir;
    GRDBConnectionFactory f({dir.path(), "Mem", std::nullopt, "sqlite", false, 1});
    auto connection = f.openInMemory();
    EXPECT_TRUE(connection->dbPool().isInMemory());
    connection->deleteDatabaseFiles();
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // The text has no SQLite header. The error must come out of open() itself, not out of a later
    // query.
    std::ofstream(dir.path() / "Bad.sqlite") << "this is not a database, not at all, really not one";
    GRDBConnectionFactory bad({dir.path(), "Bad", std::nullopt, "sqlite", false, std::nullopt});
    EXPECT_THROW(bad.open(), DatabaseError);
}

TEST(RecordHelpersTests, FetchOrSaveAndColumns) {
    auto queue = DatabaseQueue::inMemory();
    queue->write([](Database& db) {
        db.execute("CREATE TABLE appConfiguration (id INTEGER PRIMARY KEY, version INTEGER NOT NULL, "
                   "captureDate TEXT)");
        AppConfiguration stored{7, 3};
        insert(db, stored);
        // Version 3 matches the stored row, so that row is returned and the candidate with version
        // 9 is dropped; the count stays at 1.
        auto found = fetchOneOrSaved(db, AppConfiguration{std::nullopt, 9}, {"version = ?", arguments(3)});
        EXPECT_EQ(found, stored);
        EXPECT_EQ(fetchCount<AppConfiguration>(db), 1);
        // Nothing has version 5, so the candidate is inserted and the returned copy carries its
        // new id.
        auto saved = fetchOneOrSaved(db, AppConfiguration{std::nullopt, 5}, {"version = ?", arguments(5)});
        EXPECT_TRUE(saved.id);
        EXPECT_EQ(fetchCount<AppConfiguration>(db), 2);
        // On a match the filtered variant keeps the row but writes the candidate over it: row 7
        // goes from version 3 to 11 and no new id is handed out.
        auto reused =
            fetchOneOrSavedFiltered(db, AppConfiguration{std::nullopt, 11}, {"version = ?", arguments(3)});
        EXPECT_EQ(reused.id, 7);
        EXPECT_EQ(fetchOne<AppConfiguration>(db, 7)->version, 11u);
        // Column names match without regard to case, and a table that does not exist answers false
        // instead of throwing.
        EXPECT_TRUE(hasColumn(db, "CaptureDate", "appConfiguration"));
        EXPECT_FALSE(hasColumn(db, "other", "appConfiguration"));
        EXPECT_FALSE(hasColumn(db, "id", "noSuchTable"));
        EXPECT_EQ(sqlDescription({"SELECT * FROM appConfiguration", {}}, db),
                  "SELECT * FROM appConfiguration");
        EXPECT_EQ(sqlDescription({"SELECT * FROM nowhere", {}}, db), std::nullopt);
    });
    // The pragma is a no-op inside a transaction, so outside one.
    queue->writeWithoutTransaction([](Database& db) {
        setForeignKeysEnabled(db, false);
        EXPECT_FALSE(foreignKeysEnabled(db));
        setForeignKeysEnabled(db, true);
        EXPECT_TRUE(foreignKeysEnabled(db));
    });
}

namespace {

// Collects the order in which migration parts ran. The migrations hold it by reference, so a test
// declares it first and it outlives them.
struct Log {
    std::vector<std::string> events;
};

// Leaves name() alone so that the default, taken from the type, can be tested. It creates both the
// version table and the table t that data parts insert into, so it has to come first in each list.
class V1_Test_Init : public GRDBVersionMigration {
public:
    explicit V1_Test_Init(Log& log) : log_(log) {}
    void migrate(Database& db) override {
        log_.events.push_back("V1");
        db.execute("CREATE TABLE appConfiguration (id INTEGER PRIMARY KEY, version INTEGER NOT NULL); CREATE "
                   "TABLE t (a)");
    }
    Log& log_;
};

// Migration with both parts, whose failures are switched from outside. The flags are pointers so
// that a test can clear them between two runs of the same migration object; null means the part
// does not fail.
class DataStep : public HasDataMigration {
public:
    DataStep(Log& log, std::string id, bool* fail = nullptr, bool* structureFails = nullptr)
        : log_(log), id_(std::move(id)), fail_(fail), structureFails_(structureFails) {}
    std::optional<std::string> name() const override { return id_; }
    void migrate(Database& db) override {
        // Fails before the event is logged, so a structure part that breaks leaves no trace in the
        // log.
        if (structureFails_ && *structureFails_)
            db.execute("SELECT * FROM nowhere");
        log_.events.push_back(id_);
    }
    void updateData(Database& db) override {
        // The row goes in before the possible throw, so a missing row afterwards proves that the
        // transaction was rolled back. The event is logged on success alone.
        db.execute("INSERT INTO t VALUES (?)", arguments(id_));
        if (fail_ && *fail_)
            throw std::runtime_error("data step failed");
        log_.events.push_back("data " + id_);
    }
    Log& log_;
    std::string id_;
    bool* fail_;
    bool* structureFails_;
};

// The folder need not exist, since an in-memory database creates no files there.
std::shared_ptr<GRDBConnection> memoryConnection() {
    return GRDBConnectionFactory({"/nonexistent", "T", std::nullopt, "sqlite", false, std::nullopt})
        .openInMemory();
}

} // namespace

TEST(GRDBMigratorTests, DefaultNameIsTheBareTypeName) {
    Log log;
    V1_Test_Init m(log);
    EXPECT_EQ(m.name(), "V1_Test_Init");
    // The piece after the last dot is kept; a name made of dots alone has no piece and gives
    // nullopt.
    EXPECT_EQ(lastNamePiece("QuilloPersistence.V12_App_X"), "V12_App_X");
    EXPECT_EQ(lastNamePiece(".."), std::nullopt);
}

TEST(GRDBMigratorTests, FreshDatabaseRunsEverythingOnceAndRecordsTheVersion) {
    Log log;
    // Version 41 is listed before 38 on purpose: both stages follow the list order, not the
    // version numbers.
    auto settings = std::make_shared<AppDatabaseSettings>(
        44, std::vector{makeMigration<V1_Test_Init>(1, log), makeMigration<DataStep>(41, log, "A"),
                        makeMigration<DataStep>(38, log, "B")});
    auto connection = memoryConnection();
    GRDBMigrator migrator(connection, settings);
    // The call returns a function that is run at once; when it returns, the data parts have
    // finished and can be checked.
    migrator.scheduleStructureAndDataMigrations(nullptr)();
    EXPECT_EQ(log.events, (std::vector<std::string>{"V1", "A", "B", "data A", "data B"}));
    // The recorded version is the settings' 44, not the highest migration number, 41.
    EXPECT_EQ(settings->databaseVersion(*connection), 44u);
    GRDBMigrator again(connection, settings);
    again.scheduleStructureAndDataMigrations(nullptr)();
    EXPECT_EQ(log.events.size(), 5u);
}

TEST(GRDBMigratorTests, OnlyDataPartsNewerThanTheRecordedVersionRun) {
    Log log;
    auto connection = memoryConnection();
    auto base = std::make_shared<AppDatabaseSettings>(40, std::vector{makeMigration<V1_Test_Init>(1, log)});
    // Leaves the database at version 40 with just the first migration applied, as the starting
    // point for the newer list.
    GRDBMigrator(connection, base).migrate();
    auto settings = std::make_shared<AppDatabaseSettings>(
        44, std::vector{makeMigration<V1_Test_Init>(1, log), makeMigration<DataStep>(38, log, "d38"),
                        makeMigration<DataStep>(41, log, "d41"), makeMigration<DataStep>(44, log, "d44")});
    log.events.clear();
    GRDBMigrator migrator(connection, settings);
    migrator.migrate();
    // Structure work leaves the recorded version at 40, which the data stage needs for its choice.
    // The structure of d38 was not applied yet, so it runs, but its data part is skipped because
    // 38 is not above 40; d41 and d44 run both parts.
    EXPECT_EQ(migrator.databaseVersion(), 40u);
    migrator.scheduleDataMigrations();
    EXPECT_EQ(log.events, (std::vector<std::string>{"d38", "d41", "d44", "data d41", "data d44"}));
}

TEST(GRDBMigratorTests, FailedDataPartRunsAgainAtNextStart) {
    Log log;
    bool fail = true;
    auto connection = memoryConnection();
    auto settings = std::make_shared<AppDatabaseSettings>(
        3, std::vector{makeMigration<V1_Test_Init>(1, log), makeMigration<DataStep>(2, log, "A"),
                       makeMigration<DataStep>(3, log, "B", &fail)});
    GRDBMigrator(connection, settings).scheduleStructureAndDataMigrations(nullptr)();
    // The version moves to 3 although B failed, so comparing versions could not bring B back; its
    // retry has to be remembered separately.
    EXPECT_EQ(settings->databaseVersion(*connection), 3u);
    auto rows = [&] {
        return connection->dbPool().read(
            [](Database& db) { return db.fetchValues<std::string>("SELECT a FROM t"); });
    };
    EXPECT_EQ(rows(), std::vector<std::string>{"A"}); // B rolled back
    fail = false;
    log.events.clear();
    GRDBMigrator(connection, settings).scheduleStructureAndDataMigrations(nullptr)();
    EXPECT_EQ(log.events, std::vector<std::string>{"data B"});
    EXPECT_EQ(rows(), (std::vector<std::string>{"A", "B"}));
}

TEST(GRDBMigratorTests, FailedStructureMigrationReportsAndSkipsDataAndVersion) {
    Log log;
    bool structureFails = true;
    auto connection = memoryConnection();
    auto settings = std::make_shared<AppDatabaseSettings>(
        5, std::vector{makeMigration<V1_Test_Init>(1, log), makeMigration<DataStep>(2, log, "A"),
                       makeMigration<DataStep>(5, log, "broken", nullptr, &structureFails)});
    std::exception_ptr reported;
    GRDBMigrator(connection, settings).scheduleStructureAndDataMigrations([&](std::exception_ptr e) {
        reported = e;
    })();
    // Rethrowing a null exception_ptr is undefined, so the test must stop here if nothing was
    // reported.
    ASSERT_TRUE(reported);
    EXPECT_THROW(std::rethrow_exception(reported), DatabaseError);
    EXPECT_EQ(settings->databaseVersion(*connection), 0u);
    // V1 and A keep their finished structure parts, but no data part runs, not even the one
    // belonging to A.
    EXPECT_EQ(log.events, (std::vector<std::string>{"V1", "A"}));
    structureFails = false;
    GRDBMigrator(connection, settings).scheduleStructureAndDataMigrations(nullptr)();
    EXPECT_EQ(settings->databaseVersion(*connection), 5u);
    // The second run resumes at "broken" without repeating V1 or A. The version was still 0, so
    // the data part of A is still due and runs along with the new one.
    EXPECT_EQ(log.events, (std::vector<std::string>{"V1", "A", "broken", "data A", "data broken"}));
}

TEST(AppDatabaseSettingsTests, VersionRowBookkeeping) {
    auto connection = memoryConnection();
    AppDatabaseSettings settings(2, {});
    EXPECT_EQ(settings.databaseVersion(*connection), 0u);
    // Reading without the table gives 0, but writing without it is an error; the table has to be
    // created first.
    EXPECT_THROW(settings.setDatabaseVersion(3, *connection), DatabaseError);
    connection->dbPool().write([](Database& db) {
        db.execute("CREATE TABLE appConfiguration (id INTEGER PRIMARY KEY, version INTEGER NOT NULL)");
    });
    // Setting the version twice must update the one row with id 1, not add a second, so 3 is
    // replaced by 4.
    settings.setDatabaseVersion(3, *connection);
    settings.setDatabaseVersion(4, *connection);
    connection->dbPool().read([](Database& db) {
        auto rows = fetchAll<AppConfiguration>(db);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], (AppConfiguration{1, 4}));
    });
}
