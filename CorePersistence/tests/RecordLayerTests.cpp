/*
 * Tests the SQLite record layer from the bottom up: value conversion, statements and rows,
 * transactions, change observers, records, the WAL pool and the identifier-based migrator. Most
 * tests use an in-memory database; those for the pool, the backup and the table rebuild need real
 * files in a temporary folder. The record tests share one sample type and its schema, whose column
 * names have to agree. Failures are provoked inside write blocks or migrations, and the tables are
 * then read back to see what was kept.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sqlite3.h>

#include "CorePersistence/RecordLayer.h"
#include "TestSupport.h"

using namespace CorePersistence;
using CorePersistenceTests::TempDir;

namespace {

enum class Kind : int { a = 1, b = 2 };

// Sample record covering optional, date, blob and enum columns. The id is empty until an insert
// fills it, and the defaulted comparison lets a test check a whole round trip at once.
struct Player {
    std::optional<std::int64_t> id;
    std::string name;
    std::optional<double> score;
    std::optional<Platform::Date> lastSeen;
    Platform::Data avatar;
    Kind kind = Kind::a;
    bool operator==(const Player&) const = default;

    static constexpr const char* databaseTableName = "player";
    // Pairs each column name with a member. The JSON conversion uses the same names as keys, so
    // renaming a column here changes both forms.
    static auto databaseColumns() {
        return std::tuple{column("id", &Player::id),         column("name", &Player::name),
                          column("score", &Player::score),   column("lastSeen", &Player::lastSeen),
                          column("avatar", &Player::avatar), column("kind", &Player::kind)};
    }
};

// The unique name gives updateOrInsert a key to match on. Since avatar is NOT NULL, an empty Data
// has to be stored as an empty blob and not as NULL.
const char* kPlayerSchema = "CREATE TABLE player (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL "
                            "UNIQUE, score REAL, lastSeen DATETIME, "
                            "avatar BLOB NOT NULL, kind INTEGER NOT NULL)";

// Has a millisecond part because the text form keeps three decimals; a conversion that dropped
// them would fail the comparison.
Platform::Date sampleDate() {
    return *Platform::dateFromDatabaseString("2024-03-05 10:11:12.345");
}

} // namespace

TEST(DatabaseValueTests, ConvertsTypesBothWays) {
    // 2 to the power of 40 does not fit in 32 bits, so a narrowing step anywhere on the way would
    // show.
    EXPECT_EQ(fromDatabaseValue<std::int64_t>(toDatabaseValue(std::int64_t(1) << 40)), std::int64_t(1) << 40);
    EXPECT_EQ(fromDatabaseValue<std::uint64_t>(toDatabaseValue(std::uint64_t(73))), 73u);
    EXPECT_EQ(fromDatabaseValue<bool>(toDatabaseValue(true)), true);
    EXPECT_EQ(fromDatabaseValue<std::optional<int>>(DatabaseValue()), std::nullopt);
    EXPECT_EQ(*toDatabaseValue(sampleDate()).text(), "2024-03-05 10:11:12.345");
    EXPECT_EQ(fromDatabaseValue<Platform::Date>(toDatabaseValue(sampleDate())), sampleDate());
    // NULL decodes into an optional, as above, but throws for a plain int instead of turning into
    // 0.
    EXPECT_THROW(fromDatabaseValue<int>(DatabaseValue()), RowDecodingError);
    // A negative number must be refused, not wrapped round to 4294967295.
    EXPECT_THROW(fromDatabaseValue<std::uint32_t>(toDatabaseValue(std::int64_t(-1))), RowDecodingError);
    EXPECT_THROW(fromDatabaseValue<Platform::Date>(toDatabaseValue(std::string("not a date"))),
                 RowDecodingError);
    auto uuid = Platform::UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f").value();
    // UUIDs are parsed in either case but stored in upper case, which matters when stored text is
    // compared.
    EXPECT_EQ(*toDatabaseValue(uuid).text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The description is an SQL literal: it is put in quotes and an inner quote is doubled.
    EXPECT_EQ(toDatabaseValue(std::string("it's")).description(), "'it''s'");
}

TEST(DatabaseTests, BindsAndReadsRowsByNameAndPosition) {
    auto db = Database::open(":memory:", {});
    db->execute("CREATE TABLE t (a INTEGER, b TEXT, c BLOB, d REAL)");
    // The bound text stays data, quotes and all. If it were pasted into the SQL, the table would
    // be gone by the check at the end.
    db->execute("INSERT INTO t VALUES (?, ?, ?, ?)",
                arguments(7, "x'); DROP TABLE t; --", Platform::Data{1, 2}, 1.5));
    auto row = db->fetchOne("SELECT * FROM t");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->get<int>(0), 7);
    // Column lookup by name ignores case: "B" finds column b.
    EXPECT_EQ(row->get<std::string>("B"), "x'); DROP TABLE t; --");
    EXPECT_EQ(row->get<Platform::Data>("c"), (Platform::Data{1, 2}));
    EXPECT_DOUBLE_EQ(row->get<double>(3), 1.5);
    // A missing column counts as null when an optional is asked for and throws otherwise, so a
    // misspelt name can go unnoticed with optionals.
    EXPECT_EQ(row->get<std::optional<int>>("missing"), std::nullopt);
    EXPECT_THROW(row->get<int>("missing"), RowDecodingError);
    EXPECT_TRUE(db->tableExists("t"));
}

TEST(DatabaseTests, ScriptsConsumeArgumentsInOrderAndCheckTheirCount) {
    auto db = Database::open(":memory:", {});
    // Arguments are handed out across the whole script: CREATE takes none, the first INSERT takes
    // 1 and the second takes 2.
    db->execute("CREATE TABLE t (a); INSERT INTO t VALUES (?); INSERT INTO t VALUES (?);", arguments(1, 2));
    EXPECT_EQ(db->fetchValues<int>("SELECT a FROM t ORDER BY a"), (std::vector<int>{1, 2}));
    // Both a leftover argument and a missing one are errors; a missing one is not bound as NULL.
    EXPECT_THROW(db->execute("INSERT INTO t VALUES (?)", arguments(1, 2)), DatabaseError);
    EXPECT_THROW(db->execute("INSERT INTO t VALUES (?)"), DatabaseError);
}

TEST(DatabaseTests, ErrorsHideArgumentsUnlessPublic) {
    for (bool isPublic : {false, true}) {
        Configuration config;
        config.publicStatementArguments = isPublic;
        auto db = Database::open(":memory:", config);
        db->execute("CREATE TABLE t (a UNIQUE)");
        db->execute("INSERT INTO t VALUES (?)", arguments("secret-value"));
        try {
            // The second insert of the same value breaks the UNIQUE rule, which gives an error
            // whose statement has an argument to show or hide.
            db->execute("INSERT INTO t VALUES (?)", arguments("secret-value"));
            FAIL();
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.resultCode(), SQLITE_CONSTRAINT);
            // Compares "the value was found" with the setting, so one line covers both cases:
            // shown when public, absent when not.
            EXPECT_EQ(std::string(e.what()).find("secret-value") != std::string::npos, isPublic) << e.what();
        }
    }
}

TEST(DatabaseTests, TransactionRollsBackOnException) {
    auto db = Database::open(":memory:", {});
    db->execute("CREATE TABLE t (a)");
    // The exception must reach the caller with its own type after the rollback, not wrapped in a
    // DatabaseError.
    EXPECT_THROW(db->inTransaction(TransactionKind::immediate,
                                   [&] {
                                       db->execute("INSERT INTO t VALUES (1)");
                                       throw std::runtime_error("boom");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(db->fetchValue<int>("SELECT COUNT(*) FROM t"), 0);
    EXPECT_FALSE(db->isInsideTransaction());
}

TEST(DatabaseTests, ColumnsIndexesFunctionsAndErase) {
    auto db = Database::open(":memory:", {});
    db->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, captureDate TEXT NOT NULL DEFAULT 'x'); CREATE "
                "INDEX t_on_captureDate ON t(captureDate)");
    auto cols = db->columns("t");
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[1].name, "captureDate");
    EXPECT_TRUE(cols[1].notNull);
    // The default is reported as SQL source text, so the quotes are part of the value.
    EXPECT_EQ(cols[1].defaultValue, "'x'");
    EXPECT_EQ(db->primaryKey("t"), std::vector<std::string>{"id"});
    EXPECT_EQ(db->indexNames("t"), std::vector<std::string>{"t_on_captureDate"});
    // Asking for the columns of a missing table throws, whereas tableExists just returns false.
    EXPECT_THROW(db->columns("nope"), DatabaseError);
    db->createFunction("twice", 1, true, [](const std::vector<DatabaseValue>& a) {
        return toDatabaseValue(fromDatabaseValue<std::int64_t>(a[0]) * 2);
    });
    EXPECT_EQ(db->fetchValue<int>("SELECT twice(21)"), 42);
    // Removal takes the argument count as well as the name, matching the registration above;
    // afterwards the call no longer resolves.
    db->removeFunction("twice", 1);
    EXPECT_THROW(db->fetchValue<int>("SELECT twice(21)"), DatabaseError);
    db->erase();
    EXPECT_FALSE(db->tableExists("t"));
}

TEST(DatabaseTests, ChangeObserversSeeCommittedTablesOnly) {
    auto queue = DatabaseQueue::inMemory();
    // The tables are made before the observer is added, so their creation does not appear among
    // the reported changes.
    queue->writeWithoutTransaction(
        [](Database& db) { db.execute("CREATE TABLE a (x); CREATE TABLE b (x)"); });
    std::vector<std::set<std::string>> seen;
    int token =
        queue->addChangeObserver([&](const std::set<std::string>& tables) { seen.push_back(tables); });
    // Two inserts in one transaction give a single call that names both tables.
    queue->write([](Database& db) {
        db.execute("INSERT INTO a VALUES (1)");
        db.execute("INSERT INTO b VALUES (1)");
    });
    // The rolled back insert must cause no call, which is why two sets are expected in the end and
    // not three.
    EXPECT_THROW(queue->write([](Database& db) {
        db.execute("INSERT INTO a VALUES (2)");
        throw std::runtime_error("rollback");
    }),
                 std::runtime_error);
    queue->write([](Database& db) { db.execute("INSERT INTO b VALUES (3)"); });
    queue->removeChangeObserver(token);
    queue->write([](Database& db) { db.execute("INSERT INTO a VALUES (4)"); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(seen[1], (std::set<std::string>{"b"}));
}

TEST(RowTests, ScopesSplitJoinedRows) {
    auto db = Database::open(":memory:", {});
    db->execute("CREATE TABLE s (id INTEGER PRIMARY KEY, name TEXT); CREATE TABLE v (id INTEGER PRIMARY KEY, "
                "name TEXT);"
                "INSERT INTO s VALUES (1, 'src'); INSERT INTO v VALUES (9, 'vol')");
    // Each scope is a name, a first column and a column count: "source" covers columns 0 and 1,
    // "volume" covers 2 and 3. Without scopes the two id columns and the two name columns could
    // not be told apart by name.
    auto row =
        db->fetchOne("SELECT s.*, v.* FROM s JOIN v")->withScopes({{"source", 0, 2}, {"volume", 2, 2}});
    EXPECT_EQ(row.scope("source").get<std::string>("name"), "src");
    EXPECT_EQ(row.scope("volume").get<int>("id"), 9);
    EXPECT_THROW(row.scope("other"), RowDecodingError);
}

TEST(RecordTests, InsertUpdateSaveFetchDelete) {
    auto queue = DatabaseQueue::inMemory();
    queue->write([](Database& db) {
        db.execute(kPlayerSchema);
        Player p{std::nullopt, "ann", 1.5, sampleDate(), {1, 2, 3}, Kind::b};
        // Insert writes the new row id back into p, which the later update needs to find its row.
        insert(db, p);
        ASSERT_EQ(p.id, 1);
        EXPECT_EQ(fetchOne<Player>(db, 1), p);
        // An empty optional has to be written as NULL; skipping it would leave the old 1.5 in
        // place.
        p.score = std::nullopt;
        update(db, p);
        EXPECT_EQ(fetchOne<Player>(db, 1)->score, std::nullopt);
        Player ghost{42, "ghost", {}, {}, {}, Kind::a};
        // Updating a row that does not exist is an error, not a silent no-op; save is the call
        // that falls back to inserting.
        EXPECT_THROW(update(db, ghost), RecordError);
        save(db, ghost); // no row 42: inserted under its id
        EXPECT_EQ(fetchOne<Player>(db, 42)->name, "ghost");
        ghost.name = "ghost2";
        save(db, ghost);
        EXPECT_EQ(fetchCount<Player>(db), 2);
        EXPECT_EQ(fetchAll<Player>(db, "WHERE name = ?", arguments("ghost2")).size(), 1u);
        // An empty id list must give no rows, not drop the condition and return the whole table.
        EXPECT_EQ(fetchAll<Player>(db, std::vector<std::int64_t>{}).size(), 0u);
        // Ids without a row are skipped: 1 and 42 exist, 7 does not, so two records come back.
        EXPECT_EQ(fetchAll<Player>(db, std::vector<std::int64_t>{1, 42, 7}).size(), 2u);
        // The result tells whether a row was removed, so the same call repeated gives false.
        EXPECT_TRUE(deleteOne<Player>(db, 42));
        EXPECT_FALSE(deleteOne<Player>(db, 42));
        EXPECT_TRUE(exists<Player>(db, 1));
    });
}

TEST(RecordTests, UpdateOrInsertByKeyKeepsTheRowAndItsDependants) {
    auto queue = DatabaseQueue::inMemory();
    queue->write([](Database& db) {
        db.execute(kPlayerSchema);
        db.execute("CREATE TABLE item (playerId INTEGER REFERENCES player(id) ON DELETE CASCADE)");
        Player p{std::nullopt, "ann", 1.0, {}, {}, Kind::a};
        insert(db, p);
        // This dependent row is the real check: replacing the player by delete and insert would
        // cascade and remove it.
        db.execute("INSERT INTO item VALUES (?)", arguments(*p.id));
        Player again{std::nullopt, "ann", 2.0, {}, {}, Kind::b};
        // The name "ann" already exists, so that row is updated in place: its score goes from 1.0
        // to 2.0 and the record receives the existing id.
        updateOrInsert(db, again, {"name"});
        EXPECT_EQ(again.id, p.id);
        EXPECT_EQ(fetchOne<Player>(db, *p.id)->score, 2.0);
        EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM item"), 1);
        Player other{std::nullopt, "bob", {}, {}, {}, Kind::a};
        // No row is called "bob", so this time the record is inserted and the count becomes 2.
        updateOrInsert(db, other, {"name"});
        EXPECT_EQ(fetchCount<Player>(db), 2);
    });
}

TEST(RecordTests, JSONUsesColumnNamesAsCodingKeys) {
    Player p{3, "ann", std::nullopt, sampleDate(), {}, Kind::b};
    auto j = recordToJSON(p);
    EXPECT_EQ(j["name"], "ann");
    EXPECT_TRUE(j["score"].is_null());
    auto back = recordFromJSON<Player>(j);
    // Dates travel as floating-point seconds in JSON.
    EXPECT_LT(std::chrono::abs(*back.lastSeen - *p.lastSeen), std::chrono::microseconds(1));
    // The date was compared with a tolerance above; copying it over lets the exact comparison
    // cover the remaining fields.
    back.lastSeen = p.lastSeen;
    EXPECT_EQ(back, p);
    EXPECT_THROW(recordFromJSON<Player>(Platform::JSON::object()), Platform::DecodingError);
}

TEST(DatabasePoolTests, WALWithConcurrentReadersAndOneWriter) {
    TempDir dir;
    Configuration config;
    // Fewer readers than the six threads below, so the limit can come into play.
    config.maximumReaderCount = 3;
    config.busyTimeout = std::chrono::seconds(10);
    DatabasePool pool(dir.file("pool.sqlite"), config);
    EXPECT_EQ(pool.read([](Database& db) { return db.fetchValue<std::string>("PRAGMA journal_mode"); }),
              "wal");
    pool.write([](Database& db) { db.execute("CREATE TABLE t (a)"); });
    std::atomic<int> concurrent{0}, peak{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            pool.read([&](Database& db) {
                int now = ++concurrent;
                int old = peak.load();
                // Raises the peak without a lock. A failed exchange reloads old: with now at 3, if
                // another thread has just stored 2, the loop tries again, and if it stored 3, the
                // loop ends.
                while (now > old && !peak.compare_exchange_weak(old, now)) {
                }
                db.fetchValue<int>("SELECT COUNT(*) FROM t");
                std::this_thread::yield();
                --concurrent;
            });
        });
    // The writes come from this thread while the readers may still be running, so reads and writes
    // can overlap.
    for (int i = 0; i < 20; ++i)
        pool.write([&](Database& db) { db.execute("INSERT INTO t VALUES (?)", arguments(i)); });
    for (auto& t : threads)
        t.join();
    // An upper bound is all that can be asked for, because the scheduler may never let three
    // readers overlap.
    EXPECT_LE(peak.load(), 3);
    EXPECT_EQ(pool.read([](Database& db) { return db.fetchValue<int>("SELECT COUNT(*) FROM t"); }), 20);
    // A reader sees the snapshot of its transaction's start.
    pool.read([&](Database& db) {
        int before = *db.fetchValue<int>("SELECT COUNT(*) FROM t");
        // Joined inside the read, so the new row is committed before the second count. The file
        // then holds 21 rows while this reader must still see 20.
        std::thread([&] { pool.write([](Database& w) { w.execute("INSERT INTO t VALUES (99)"); }); }).join();
        EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM t"), before);
    });
    // A write nested in a write on the same pool must fail with an error instead of waiting for
    // itself for ever.
    EXPECT_THROW(pool.write([&](Database&) { pool.write([](Database&) {}); }), DatabaseError);
    // Reading connections refuse changes, so a write cannot slip past the single writer.
    EXPECT_THROW(pool.read([](Database& db) { db.execute("INSERT INTO t VALUES (1)"); }), DatabaseError);
    pool.close();
    EXPECT_THROW(pool.read([](Database&) {}), DatabaseError);
    EXPECT_THROW(pool.write([](Database&) {}), DatabaseError);
}

TEST(DatabasePoolTests, OnlineBackupCopiesTheDatabase) {
    TempDir dir;
    DatabasePool pool(dir.file("a.sqlite"));
    pool.write([](Database& db) { db.execute("CREATE TABLE t (a); INSERT INTO t VALUES (5)"); });
    auto copy = Database::open(dir.file("b.sqlite"), {});
    // The copy goes into a connection that is already open, and the same connection then sees the
    // copied rows.
    pool.read([&](Database& db) { db.backup(*copy); });
    EXPECT_EQ(copy->fetchValue<int>("SELECT a FROM t"), 5);
}

TEST(DatabaseMigratorTests, AppliesByIdentifierOnceInOrder) {
    auto queue = DatabaseQueue::inMemory();
    std::vector<std::string> ran;
    DatabaseMigrator m;
    m.registerMigration("one", [&](Database& db) {
        ran.push_back("one");
        db.execute("CREATE TABLE a (x)");
    });
    m.registerMigration("two", [&](Database& db) {
        ran.push_back("two");
        db.execute("CREATE TABLE b (x)");
    });
    m.migrate(*queue);
    // The second run finds both identifiers recorded and calls neither function.
    m.migrate(*queue);
    EXPECT_EQ(ran, (std::vector<std::string>{"one", "two"}));
    // The copy keeps the first two registrations, so just "three" is left to apply.
    DatabaseMigrator more = m;
    more.registerMigration("three", [&](Database&) { ran.push_back("three"); });
    more.migrate(*queue);
    EXPECT_EQ(ran.back(), "three");
    EXPECT_EQ(queue->read([](Database& db) { return DatabaseMigrator::appliedIdentifiers(db).size(); }), 3u);
}

TEST(DatabaseMigratorTests, FailedMigrationLeavesNoTraceAndStopsTheRun) {
    auto queue = DatabaseQueue::inMemory();
    DatabaseMigrator m;
    m.registerMigration("ok", [](Database& db) { db.execute("CREATE TABLE a (x)"); });
    m.registerMigration("bad", [](Database& db) {
        // This table is created before the failure, so its absence later shows that the whole
        // migration was undone.
        db.execute("CREATE TABLE half (x)");
        db.execute("SELECT * FROM nowhere");
    });
    m.registerMigration("after", [](Database& db) { db.execute("CREATE TABLE c (x)"); });
    EXPECT_THROW(m.migrate(*queue), DatabaseError);
    // Each migration commits on its own: "ok" stays applied, "bad" leaves nothing and "after" is
    // not reached.
    queue->read([](Database& db) {
        EXPECT_TRUE(db.tableExists("a"));
        EXPECT_FALSE(db.tableExists("half"));
        EXPECT_FALSE(db.tableExists("c"));
        EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(db), std::vector<std::string>{"ok"});
    });
}

TEST(DatabaseMigratorTests, TableRebuildDoesNotCascadeAndViolationsRollBack) {
    TempDir dir;
    DatabasePool pool(dir.file("m.sqlite"));
    DatabaseMigrator m;
    m.registerMigration("init", [](Database& db) {
        db.execute("CREATE TABLE source (id INTEGER PRIMARY KEY, name TEXT);"
                   "CREATE TABLE master (id INTEGER PRIMARY KEY, sourceId INTEGER REFERENCES source(id) ON "
                   "DELETE CASCADE);"
                   "INSERT INTO source VALUES (1, 's'); INSERT INTO master VALUES (1, 1)");
    });
    // With foreign keys enforced, dropping source would first delete its rows and cascade into
    // master. The migrator must therefore keep enforcement off here, or the row checked below
    // would vanish.
    m.registerMigration("rebuild", [](Database& db) {
        db.execute("CREATE TABLE new_source (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '');"
                   "INSERT INTO new_source SELECT id, name FROM source; DROP TABLE source; ALTER TABLE "
                   "new_source RENAME TO source");
    });
    m.migrate(pool);
    pool.read([](Database& db) { EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM master"), 1); });
    DatabaseMigrator bad = m;
    // There is no source row 77. With enforcement off the insert itself would pass, so the
    // violation has to be caught before the migration commits.
    bad.registerMigration("orphan", [](Database& db) { db.execute("INSERT INTO master VALUES (2, 77)"); });
    EXPECT_THROW(bad.migrate(pool), DatabaseError);
    pool.read([](Database& db) {
        EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM master"), 1);
        EXPECT_EQ(db.fetchValue<bool>("PRAGMA foreign_keys"), true);
    });
    // Enforcement is a per-connection setting, so the writer is checked as well as a reader: a
    // failed run must not leave it switched off.
    pool.writeWithoutTransaction(
        [](Database& db) { EXPECT_EQ(db.fetchValue<bool>("PRAGMA foreign_keys"), true); });
}
