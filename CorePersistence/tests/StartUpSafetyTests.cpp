/*
 * Checks what happens to database files at start-up, when a file may be damaged, locked, foreign,
 * readable by others or changed by a second process. Each test prepares a file in its own
 * temporary folder, opens it through the factory, a pool, a queue or a bare connection, then
 * checks either the error or the state left on disk. The common rule is that trouble must surface
 * as an exception or a report and not pass for a new database. The last tests cover how the
 * migrators recover when a data part fails or another run gets in first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Database/DatabasePool.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "CorePersistence/Migration/DatabaseMigrator.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "TestSupport.h"

using namespace CorePersistence;
using CorePersistenceTests::TempDir;
namespace fs = std::filesystem;

namespace {

// Reads in binary mode so that the comparison covers the exact bytes; a file that cannot be opened
// gives an empty string.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns the permission bits without the file type. The struct starts zeroed, so a missing file
// gives 0 and cannot pass as 0600.
unsigned mode(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 0777;
}

std::shared_ptr<GRDBConnection> openFile(const TempDir& dir, const std::string& name) {
    return GRDBConnectionFactory({dir.path(), name, std::nullopt, "sqlite", false, std::nullopt}).open();
}

} // namespace

// Version 0 stands for a new database, so a read that fails must throw; returning 0 would start
// the migrations over on a file that already has data.
TEST(VersionReadTests, NoTableOrRowIsVersionZeroAndAFailedReadThrows) {
    struct Case {
        const char* schema;
        bool throws;
        std::uint64_t version;
    };
    const Case cases[] = {
        {"", false, 0},
        {"CREATE TABLE appConfiguration (id INTEGER PRIMARY KEY, version INTEGER NOT NULL)", false, 0},
        {"CREATE TABLE appConfiguration (id INTEGER PRIMARY KEY, version INTEGER NOT NULL);"
         "INSERT INTO appConfiguration VALUES (1, 19)",
         false, 19},
        // Damaged bookkeeping must not read as a new database.
        {"CREATE TABLE appConfiguration (id INTEGER PRIMARY KEY); INSERT INTO appConfiguration VALUES (1)",
         true, 0},
        {"CREATE TABLE appConfiguration (id INTEGER PRIMARY KEY, version);"
         "INSERT INTO appConfiguration VALUES (1, 'garbage')",
         true, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto connection = openFile(dir, "T");
        // The empty schema stands for a database without the version table, so nothing is written
        // in that case.
        if (*c.schema)
            connection->dbPool().write([&](Database& db) { db.execute(c.schema); });
        // The 30 is what the program wants, not what the file has; none of the expected results
        // depends on it.
        AppDatabaseSettings settings(30, {});
        if (c.throws) {
            EXPECT_ANY_THROW(settings.databaseVersion(*connection)) << c.schema;
            continue;
        }
        EXPECT_EQ(settings.databaseVersion(*connection), c.version) << c.schema;
    }
}

TEST(VersionReadTests, ABusyDatabaseThrowsInsteadOfReadingAsNew) {
    TempDir dir;
    auto path = dir.path() / "T.sqlite";
    {
        // A queue and not a pool, so the file stays out of WAL mode, where an exclusive lock would
        // not keep readers out. The block closes it before the lock is taken.
        DatabaseQueue q(path.string());
        q.write([](Database& db) {
            db.execute("CREATE TABLE appConfiguration (id INTEGER PRIMARY KEY, version INTEGER NOT NULL);"
                       "INSERT INTO appConfiguration VALUES (1, 19)");
        });
    }
    Configuration config;
    // No waiting: the read meets the lock and fails at once.
    config.busyTimeout = std::chrono::milliseconds(0);
    auto connection =
        std::make_shared<GRDBConnection>(std::make_shared<DatabaseQueue>(path.string(), config), "T");
    // Another process holds an exclusive lock on the rollback-journal file.
    auto holder = Database::open(path.string(), {});
    holder->execute("BEGIN EXCLUSIVE");
    // The file does hold version 19. Swallowing the lock error would report 0 and make it look
    // new.
    EXPECT_ANY_THROW(AppDatabaseSettings(30, {}).databaseVersion(*connection));
    holder->execute("ROLLBACK");
}

TEST(DatabasePoolTests, ARefusedFileIsLeftByteForByteAndAnAcceptedOneSwitchesToWAL) {
    TempDir dir;
    auto path = dir.path() / "Foreign.sqlite";
    {
        // Closed at the end of the block, so the bytes recorded next are those of a file at rest.
        DatabaseQueue q(path.string());
        q.write([](Database& db) { db.execute("CREATE TABLE notes (a); INSERT INTO notes VALUES ('x')"); });
    }
    const auto before = contents(path);
    Configuration refusing;
    // The check refuses a file by throwing, and that same exception must come out of the pool's
    // constructor.
    refusing.acceptExistingFile = [](Database& db) {
        if (!db.tableExists("quillo_migrations"))
            throw std::runtime_error("not ours");
    };
    EXPECT_THROW(DatabasePool(path.string(), refusing), std::runtime_error);
    // Switching to WAL rewrites the database header, so the check has to run before the journal
    // mode is touched.
    EXPECT_EQ(contents(path), before);
    EXPECT_FALSE(fs::exists(path.string() + "-wal"));

    // A missing file is new: nothing to refuse.
    auto fresh = dir.path() / "New.sqlite";
    // The same check would refuse this file too, as it lacks the table; the pool must therefore
    // not apply it to a file it has just created.
    DatabasePool created(fresh.string(), refusing);
    EXPECT_EQ(created.writeWithoutTransaction(
                  [](Database& db) { return db.fetchValue<std::string>("PRAGMA journal_mode"); }),
              "wal");
}

TEST(DatabasePoolTests, PrivateFilesStayPrivateWhateverTheUmask) {
    TempDir dir;
    // Under this mask a newly created file typically ends up as 0644, so 0600 has to be set
    // explicitly. The mask belongs to the whole process, hence the restore at the end.
    auto old = ::umask(022);
    for (bool existing : {false, true}) {
        auto path = dir.path() / (existing ? "Old.sqlite" : "New.sqlite");
        if (existing) {
            // Makes an empty file, which SQLite accepts as an empty database. Its mode is then set
            // to 0644, so the pool has to tighten an existing file as well.
            std::ofstream(path.string());
            fs::permissions(path, fs::perms(0644), fs::perm_options::replace);
        }
        Configuration config;
        config.privateFiles = true;
        {
            DatabasePool pool(path.string(), config);
            // The write and the read bring the -wal and -shm files into being. Modes are checked
            // while the pool is open, since closing may remove them.
            pool.write([](Database& db) { db.execute("CREATE TABLE t (a); INSERT INTO t VALUES (1)"); });
            pool.read([](Database& db) { db.fetchAll("SELECT * FROM t"); });
            for (const char* companion : {"", "-wal", "-shm"})
                EXPECT_EQ(mode(path.string() + companion), 0600u) << path << companion;
        }
    }
    ::umask(old);
}

TEST(GRDBConnectionFactoryTests, WritersBoundTheirWriteAheadLog) {
    TempDir dir;
    auto connection = openFile(dir, "Catalog");
    EXPECT_EQ(connection->dbPool().writeWithoutTransaction(
                  [](Database& db) { return db.fetchValue<std::int64_t>("PRAGMA journal_size_limit"); }),
              GRDBConnectionFactory::journalSizeLimit);
}

namespace {

class Init : public GRDBVersionMigration {
public:
    std::optional<std::string> name() const override { return "Init"; }
    void migrate(Database& db) override { db.execute("CREATE TABLE t (a TEXT)"); }
};

// Has an empty structure part and a data part that inserts its own name, then may fail.
// Dependencies have three forms: nullopt declares nothing, an empty list says it depends on no
// other step, and a filled list names the steps it needs.
class Step : public HasDataMigration {
public:
    Step(std::string id, bool fails, std::optional<std::vector<std::string>> dependencies = std::nullopt)
        : id_(std::move(id)), fails_(fails), dependencies_(std::move(dependencies)) {}
    std::optional<std::string> name() const override { return id_; }
    void migrate(Database&) override {}
    void updateData(Database& db) override {
        db.execute("INSERT INTO t VALUES (?)", arguments(id_));
        if (fails_)
            throw std::runtime_error("inconsistent folder");
    }
    std::optional<std::vector<std::string>> dataDependencies() const override { return dependencies_; }

    std::string id_;
    bool fails_;
    std::optional<std::vector<std::string>> dependencies_;
};

} // namespace

TEST(GRDBMigratorTests, AFailedDataStepIsReportedStaysQueuedAndIndependentStepsStillRun) {
    TempDir dir;
    auto connection = openFile(dir, "T");
    auto settings = std::make_shared<AppDatabaseSettings>(
        3, std::vector{makeMigration<Init>(1), makeMigration<Step>(2, "Broken", true),
                       makeMigration<Step>(3, "Independent", false, std::vector<std::string>{}),
                       makeMigration<Step>(3, "Dependent", false, std::vector<std::string>{"Broken"}),
                       makeMigration<Step>(3, "Undeclared", false)});
    // Init creates just t here, so the version table has to be in place before the migrator can
    // record a version.
    connection->dbPool().write([](Database& db) {
        db.execute("CREATE TABLE appConfiguration (id INTEGER PRIMARY KEY, version INTEGER NOT NULL)");
    });
    std::vector<std::string> reported;
    GRDBMigrator(connection, settings).scheduleStructureAndDataMigrations([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const DataMigrationError& failure) {
            // The report names the failed step and keeps the text of the original exception.
            reported.push_back(failure.identifier());
            EXPECT_NE(std::string(failure.what()).find("inconsistent folder"), std::string::npos);
        } catch (...) {
            reported.push_back("other");
        }
    })();
    // Steps held back by the failure are not reported, just the one that failed.
    EXPECT_EQ(reported, std::vector<std::string>{"Broken"});
    connection->dbPool().read([](Database& db) {
        // "Independent" runs because its empty list rules out any link to "Broken". "Undeclared"
        // is held back like "Dependent", and the row that "Broken" inserted is rolled back.
        EXPECT_EQ(db.fetchValues<std::string>("SELECT a FROM t"), std::vector<std::string>{"Independent"});
        // The failed step and both held back steps stay in the pending table, ready for a later
        // run.
        EXPECT_EQ(db.fetchValues<std::string>(std::string("SELECT identifier FROM ") +
                                              GRDBMigrator::pendingDataTable + " ORDER BY identifier"),
                  (std::vector<std::string>{"Broken", "Dependent", "Undeclared"}));
    });
}

TEST(DatabaseMigratorTests, TheAppliedSetIsReadInsideEachMigrationsTransaction) {
    TempDir dir;
    auto path = dir.path() / "T.sqlite";
    // Builds the same two migrations for both connections, as two running copies of the program
    // would.
    auto makeRegistry = [] {
        DatabaseMigrator m;
        m.registerMigration("a", [](Database& db) { db.execute("CREATE TABLE a (x)"); });
        m.registerMigration("b", [](Database& db) { db.execute("CREATE TABLE b (x)"); });
        return m;
    };
    auto first = Database::open(path.string(), {});
    // The bookkeeping table exists but is empty, so the first connection sees no migration as
    // applied when it looks.
    first->execute(std::string("CREATE TABLE ") + DatabaseMigrator::tableName +
                   " (identifier TEXT NOT NULL PRIMARY KEY)");
    // A second process migrates the file after this one has looked at the
    // applied set and before its first transaction begins.
    bool raced = false;
    // Uses the first statement that mentions foreign_keys as the moment to cut in, and runs the
    // second migration completely inside the callback. The flag is set beforehand so that later
    // statements of this kind do not start it again.
    first->traceStatements([&](const std::string& sql) {
        if (raced || sql.find("foreign_keys") == std::string::npos)
            return;
        raced = true;
        auto second = Database::open(path.string(), {});
        makeRegistry().migrate(*second);
    });
    auto registry = makeRegistry();
    // Both migrations are already applied by now. Trusting the earlier look would run CREATE TABLE
    // a again and throw, so the set has to be read afresh inside each transaction.
    EXPECT_NO_THROW(registry.migrate(*first));
    EXPECT_TRUE(raced);
    EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(*first).size(), 2u);
}
