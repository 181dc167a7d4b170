/*
 * Checks that a connection keeps prepared statements by their SQL text and hands them out again
 * without changing results. Most tests open a fresh in-memory database, run calls through the
 * public interface, and compare the cache's own counters before and after. Two helpers look past
 * those counters: one walks the statements SQLite holds, the other counts the process's open
 * descriptors on the database file. Since setup statements are counted too, tests either take a
 * baseline first or expect totals that allow for them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "CorePersistence/RecordLayer.h"
#include "TestSupport.h"

using namespace CorePersistence;
using CorePersistenceTests::TempDir;

namespace {

// The capacity goes into the configuration before opening, so it already governs the first
// statement the connection prepares.
std::unique_ptr<Database> openWithCapacity(std::size_t capacity, const std::string& path = ":memory:") {
    Configuration configuration;
    configuration.statementCacheCapacity = capacity;
    return Database::open(path, configuration);
}

// Leaves rows (1, "n1"), (2, "n2") and (3, "n3") in t, the values later expectations rely on. The
// setup runs through the same cache, so with a small capacity it takes part in evictions as well.
std::unique_ptr<Database> numbers(std::size_t capacity = 64) {
    auto db = openWithCapacity(capacity);
    db->execute("CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT)");
    for (int i = 1; i <= 3; ++i)
        db->execute("INSERT INTO t (a, b) VALUES (?, ?)", arguments(i, "n" + std::to_string(i)));
    return db;
}

// A running total for the connection: the difference between two readings tells how many
// statements were compiled in between, and a difference of zero means each use was served from the
// cache.
std::uint64_t prepared(Database& db) {
    return db.statementCacheStatistics().prepared;
}

// Statements SQLite holds on the connection, cached or in use.
int liveStatements(Database& db) {
    int count = 0;
    // sqlite3_next_stmt gives the first statement when passed null and returns null after the last
    // one. Asking SQLite itself exposes a statement the cache has dropped from its books without
    // finalizing it.
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.sqliteConnection(), nullptr); s;
         s = sqlite3_next_stmt(db.sqliteConnection(), s))
        ++count;
    return count;
}

// Open descriptors of this process on path.
int openDescriptors(const std::filesystem::path& path) {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        // Links in /proc/self/fd point to absolute, resolved paths and are compared as they stand,
        // so the path passed in must have that form too. A descriptor that closes between the
        // listing and this read sets ec and is passed over instead of throwing.
        auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target == path)
            ++count;
    }
    return count;
}

} // namespace

// Each case runs its call once to fill the cache, then three more times. The later runs must
// compile nothing and add at least three reuses; the bound is a minimum because one call, such as
// a transaction, can run several statements.
TEST(StatementCacheTests, EveryCallPathReusesItsPreparedStatement) {
    struct Case {
        const char* name;
        std::function<void(Database&)> call;
    };
    const std::vector<Case> cases = {
        {"execute", [](Database& db) { db.execute("UPDATE t SET b = ? WHERE a = ?", arguments("x", 1)); }},
        {"fetchOne", [](Database& db) { EXPECT_TRUE(db.fetchOne("SELECT * FROM t WHERE a = ?", arguments(2))); }},
        {"fetchAll", [](Database& db) { EXPECT_EQ(db.fetchAll("SELECT a FROM t").size(), 3u); }},
        {"fetchValue", [](Database& db) { EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM t"), 3); }},
        {"forEachRow",
         [](Database& db) {
             int rows = 0;
             db.forEachRow("SELECT b FROM t", {}, [&](const Row&) { ++rows; });
             EXPECT_EQ(rows, 3);
         }},
        {"transaction",
         [](Database& db) { db.inTransaction(TransactionKind::immediate, [] {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database for each case keeps one call path from profiting from statements another
        // one has cached.
        auto db = numbers();
        c.call(*db);
        auto afterFirst = db->statementCacheStatistics();
        for (int i = 0; i < 3; ++i)
            c.call(*db);
        auto afterMore = db->statementCacheStatistics();
        EXPECT_EQ(afterMore.prepared, afterFirst.prepared);
        EXPECT_GE(afterMore.reused, afterFirst.reused + 3);
    }
}

TEST(StatementCacheTests, AHandedBackStatementIsTheOneHandedOutNext) {
    auto db = numbers();
    sqlite3_stmt* first = nullptr;
    {
        auto s = db->cachedStatement("SELECT b FROM t WHERE a = ?");
        // The raw pointer serves just as an identity to compare. The end of this scope hands the
        // statement back, which is what makes it available to the next request.
        first = s.handle();
    }
    // This one stays alive to the end of the test, so the request below finds the cached statement
    // taken.
    auto again = db->cachedStatement("SELECT b FROM t WHERE a = ?");
    EXPECT_EQ(again.handle(), first);
    // The same text while that one is out: a statement of its own.
    auto meanwhile = db->cachedStatement("SELECT b FROM t WHERE a = ?");
    EXPECT_NE(meanwhile.handle(), first);
}

// The outer loop is still in the middle of its rows when the inner one asks for the same text.
// Sharing one statement would rebind and reset the outer cursor, so the inner call needs its own.
// With rows 1 to 3, outer row 2 makes the inner query return 2 and 3, recorded as "2:23".
TEST(StatementCacheTests, NestedUseOfTheSameSQLSeesItsOwnRows) {
    auto db = numbers();
    const std::string sql = "SELECT a FROM t WHERE a >= ? ORDER BY a";
    std::vector<std::string> seen;
    db->forEachRow(sql, arguments(1), [&](const Row& outer) {
        auto a = outer.get<int>(std::size_t(0));
        std::string inner;
        db->forEachRow(sql, arguments(a), [&](const Row& row) { inner += std::to_string(row.get<int>(std::size_t(0))); });
        seen.push_back(std::to_string(a) + ":" + inner);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"1:123", "2:23", "3:3"}));
    // Afterwards one statement for the text is kept, the other one finalized.
    EXPECT_EQ(db->statementCacheStatistics().cached, liveStatements(*db));
    // The kept statement must also accept a new binding and start from its first row: from 2
    // upward it gives 2 and 3.
    EXPECT_EQ(db->fetchValues<int>(sql, arguments(2)), (std::vector<int>{2, 3}));
}

TEST(StatementCacheTests, ReentrantUseFromInsideItsOwnStepWorks) {
    auto db = openWithCapacity(64);
    // depth(n) runs the very statement that called it, n levels deep.
    db->createFunction("depth", 1, false, [&](const std::vector<DatabaseValue>& args) {
        auto n = fromDatabaseValue<std::int64_t>(args[0]);
        if (n == 0)
            return toDatabaseValue(std::int64_t(0));
        return toDatabaseValue(1 + *db->fetchValue<std::int64_t>("SELECT depth(?)", arguments(n - 1)));
    });
    EXPECT_EQ(db->fetchValue<int>("SELECT depth(?)", arguments(4)), 4);
    // Runs after the deep recursion has unwound, so whichever statement was kept from it must have
    // been left ready for a new binding.
    EXPECT_EQ(db->fetchValue<int>("SELECT depth(?)", arguments(2)), 2);

    // A change observer reading with the text of the write that triggered it.
    db->execute("CREATE TABLE log (x)");
    std::vector<int> counts;
    // The expected counts 1 and 2 require the observer to run once after each insert, before the
    // next one, and to see the row just written. Running both notifications at the end would give
    // 2 and 2.
    db->addChangeObserver([&](const std::set<std::string>&) {
        counts.push_back(*db->fetchValue<int>("SELECT COUNT(*) FROM log"));
    });
    db->execute("INSERT INTO log VALUES (?)", arguments(1));
    db->execute("INSERT INTO log VALUES (?)", arguments(2));
    EXPECT_EQ(counts, (std::vector<int>{1, 2}));
}

TEST(StatementCacheTests, BindingsOfAPreviousCallNeverLeak) {
    auto db = openWithCapacity(64);
    db->execute("CREATE TABLE p (a, b, c)");
    const std::string insert = "INSERT INTO p (a, b, c) VALUES (?, ?, ?)";
    // The first row binds a text and a blob, the second binds NULL at the same positions of the
    // same statement. If old bindings survived, row 2 would show the first row's values.
    db->execute(insert, arguments(1, "kept?", Platform::Data{1, 2}));
    db->execute(insert, arguments(2, DatabaseValue(), DatabaseValue()));
    auto second = db->fetchOne("SELECT b, c FROM p WHERE a = ?", arguments(2));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->value(std::size_t(0)).isNull());
    EXPECT_TRUE(second->value(std::size_t(1)).isNull());

    // A caller binding fewer positions than the last one: the rest read NULL.
    {
        // Bind positions count from 1 while columnValue counts from 0, so the second parameter is
        // read back as column 1. The braces matter: leaving the block returns the statement, and
        // the next block gets the same text with both positions previously bound.
        auto s = db->cachedStatement("SELECT ?, ?");
        s.bind(1, toDatabaseValue(std::string("a")));
        s.bind(2, toDatabaseValue(std::string("b")));
        ASSERT_TRUE(s.step());
        EXPECT_EQ(*s.columnValue(1).text(), "b");
    }
    {
        auto s = db->cachedStatement("SELECT ?, ?");
        s.bind(1, toDatabaseValue(std::string("c")));
        ASSERT_TRUE(s.step());
        EXPECT_EQ(*s.columnValue(0).text(), "c");
        // SQLite keeps bindings across a reset, so "b" would still be here unless they were
        // cleared separately.
        EXPECT_TRUE(s.columnValue(1).isNull());
    }

    // A use left in the middle of its rows starts again from the first one.
    EXPECT_THROW(db->forEachRow("SELECT a FROM p ORDER BY a", {},
                                [](const Row&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    // The exception left the loop on row 1. A statement not reset at that point would carry on
    // with row 2 and lose the first value.
    EXPECT_EQ(db->fetchValues<int>("SELECT a FROM p ORDER BY a"), (std::vector<int>{1, 2}));
}

// A SELECT * is run and cached, the table is changed, and the same text is run again. SQLite can
// recompile an outdated statement inside its first step, so column names taken before that step
// could still describe the old table. The cases cover more columns, renamed ones, an unchanged set
// and a table replaced outright.
TEST(StatementCacheTests, SchemaChangesBetweenUsesAreFollowed) {
    struct Case {
        const char* name;
        const char* change;
        std::vector<std::string> columns;
        int rows;
    };
    const std::vector<Case> cases = {
        {"add column", "ALTER TABLE s ADD COLUMN z TEXT DEFAULT 'zz'", {"x", "y", "z"}, 1},
        {"rename column", "ALTER TABLE s RENAME COLUMN y TO w", {"x", "w"}, 1},
        {"new index", "CREATE INDEX s_on_y ON s(y)", {"x", "y"}, 1},
        {"dropped and made anew", "DROP TABLE s; CREATE TABLE s (q, x); INSERT INTO s VALUES (7, 8), (9, 10)",
         {"q", "x"}, 2},
        {"table rebuilt by a migration",
         "CREATE TABLE s2 (x INTEGER, y TEXT, extra INTEGER NOT NULL DEFAULT 0); INSERT INTO s2 (x, y) SELECT x, y "
         "FROM s; DROP TABLE s; ALTER TABLE s2 RENAME TO s",
         {"x", "y", "extra"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto db = openWithCapacity(64, dir.file("schema.sqlite"));
        db->execute("CREATE TABLE s (x INTEGER, y TEXT)");
        db->execute("INSERT INTO s VALUES (?, ?)", arguments(1, "one"));
        // Puts the statement into the cache under the old schema; without this the later query
        // would be compiled fresh and prove nothing.
        ASSERT_EQ(db->fetchAll("SELECT * FROM s").size(), 1u);
        db->execute(c.change);
        auto rows = db->fetchAll("SELECT * FROM s");
        ASSERT_EQ(rows.size(), std::size_t(c.rows));
        EXPECT_EQ(rows[0].columnNames(), c.columns);
        // This text is first used after the change, so it checks the new table independently of
        // the statement that lived through it.
        EXPECT_EQ(db->fetchValue<int>("SELECT COUNT(*) FROM s"), c.rows);
    }
}

// A cached statement whose table is gone must report the ordinary missing-table error, not an old
// count, and must not block the text for good: after the table is made again, with other columns
// and no rows, the same query gives 0.
TEST(StatementCacheTests, ADroppedTableFailsPlainlyAndWorksOnceBack) {
    auto db = numbers();
    EXPECT_EQ(db->fetchValue<int>("SELECT COUNT(*) FROM t"), 3);
    db->execute("DROP TABLE t");
    try {
        db->fetchValue<int>("SELECT COUNT(*) FROM t");
        // FAIL records the failure and returns from the test instead of throwing, so the handler
        // below does not catch it.
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.resultCode(), SQLITE_ERROR) << e.what();
        EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
    }
    db->execute("CREATE TABLE t (a)");
    EXPECT_EQ(db->fetchValue<int>("SELECT COUNT(*) FROM t"), 0);
}

TEST(StatementCacheTests, EvictionKeepsTheRecentlyUsedAndResultsRight) {
    auto db = numbers(2);
    // The number is written into the text rather than bound, so the three values make three
    // separate cache entries competing for two places.
    auto select = [](int a) { return "SELECT b FROM t WHERE a = " + std::to_string(a); };
    for (int round = 0; round < 3; ++round)
        for (int a = 1; a <= 3; ++a) {
            // Going round three texts with two places means each request finds its text just
            // evicted, so the loop exercises replacement constantly while the values must stay
            // right.
            EXPECT_EQ(db->fetchValue<std::string>(select(a)), "n" + std::to_string(a));
            EXPECT_LE(db->statementCacheStatistics().cached, 2u);
            // An evicted statement has to be finalized too; otherwise SQLite would hold more
            // statements than the cache reports.
            EXPECT_EQ(liveStatements(*db), int(db->statementCacheStatistics().cached));
        }
    // Now 2 and 3 are kept; using 2 makes 3 the least recent, so 1 pushes 3 out.
    auto before = prepared(*db);
    db->fetchValue<std::string>(select(2));
    EXPECT_EQ(prepared(*db), before);
    // From here the kept pair is 2 and 1, so the next use of 2 costs nothing and the last use of 3
    // compiles again, for two compilations in total.
    db->fetchValue<std::string>(select(1));
    EXPECT_EQ(prepared(*db), before + 1);
    db->fetchValue<std::string>(select(2));
    EXPECT_EQ(prepared(*db), before + 1);
    db->fetchValue<std::string>(select(3));
    EXPECT_EQ(prepared(*db), before + 2);
}

// With no room to keep anything, two identical queries cost two compilations, and each statement
// is finalized after use instead of piling up on the connection.
TEST(StatementCacheTests, ZeroCapacityPreparesEveryTime) {
    auto db = numbers(0);
    auto before = prepared(*db);
    db->fetchValue<int>("SELECT COUNT(*) FROM t");
    db->fetchValue<int>("SELECT COUNT(*) FROM t");
    EXPECT_EQ(prepared(*db), before + 2);
    EXPECT_EQ(db->statementCacheStatistics().cached, 0u);
    EXPECT_EQ(liveStatements(*db), 0);
}

// A statement whose step failed must return to the cache in a working state. The baseline is read
// after the first insert, so the two failing inserts and the good one that follows must all run on
// the statement already compiled.
TEST(StatementCacheTests, AFailedStatementStaysUsable) {
    auto db = openWithCapacity(64);
    db->execute("CREATE TABLE u (name TEXT UNIQUE NOT NULL)");
    const std::string insert = "INSERT INTO u (name) VALUES (?)";
    db->execute(insert, arguments("a"));
    auto before = prepared(*db);
    struct Case {
        const char* name;
        DatabaseValue value;
        int code;
    };
    const std::vector<Case> cases = {
        {"unique", toDatabaseValue(std::string("a")), SQLITE_CONSTRAINT_UNIQUE},
        {"not null", DatabaseValue(), SQLITE_CONSTRAINT_NOTNULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            db->execute(insert, {c.value});
            FAIL();
        } catch (const DatabaseError& e) {
            // Both failures share the primary code SQLITE_CONSTRAINT; the extended code tells
            // which constraint was broken.
            EXPECT_EQ(e.extendedResultCode(), c.code) << e.what();
        }
    }
    db->execute(insert, arguments("b"));
    EXPECT_EQ(prepared(*db), before);
    EXPECT_EQ(db->fetchValues<std::string>("SELECT name FROM u ORDER BY name"), (std::vector<std::string>{"a", "b"}));

    // A failure while reading rows, then the same text again.
    db->createFunction("refuse", 1, true, [](const std::vector<DatabaseValue>& args) {
        if (*args[0].text() == "b")
            throw std::runtime_error("refused");
        return args[0];
    });
    // Sorted by name, "a" passes and "b" throws, so the failure comes after a row has been read.
    // The callback's runtime_error reaches the caller as a DatabaseError.
    EXPECT_THROW(db->fetchAll("SELECT refuse(name) FROM u ORDER BY name"), DatabaseError);
    db->execute("DELETE FROM u WHERE name = ?", arguments("b"));
    EXPECT_EQ(db->fetchAll("SELECT refuse(name) FROM u ORDER BY name").size(), 1u);
    EXPECT_FALSE(db->isInsideTransaction());
}

// SQLite reads an unbound parameter as NULL, so an insert with too few arguments would quietly add
// a row. The count of 0 shows that both too many and too few arguments are refused before the
// statement runs.
TEST(StatementCacheTests, WrongArgumentCountsChangeNothing) {
    auto db = openWithCapacity(64);
    db->execute("CREATE TABLE w (a)");
    for (int attempt = 0; attempt < 2; ++attempt) { // the second one finds the statement cached
        EXPECT_THROW(db->execute("INSERT INTO w VALUES (?)", arguments(1, 2)), DatabaseError);
        EXPECT_THROW(db->execute("INSERT INTO w VALUES (?)"), DatabaseError);
        EXPECT_THROW(db->fetchOne("SELECT a FROM w WHERE a = ?"), DatabaseError);
    }
    EXPECT_EQ(db->fetchValue<int>("SELECT COUNT(*) FROM w"), 0);
    db->execute("INSERT INTO w VALUES (?)", arguments(1));
    EXPECT_EQ(db->fetchValue<int>("SELECT COUNT(*) FROM w"), 1);
}

TEST(StatementCacheTests, PragmasAreAlwaysPreparedAnew) {
    // Some pragmas take effect while prepared; every setting must apply and none be kept.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> settings; // pragma, the value it leaves
        const char* read;
    };
    const std::vector<Case> cases = {
        {"foreign keys",
         {{"PRAGMA foreign_keys = ON", 1}, {"PRAGMA foreign_keys = OFF", 0}, {"PRAGMA foreign_keys = ON", 1}},
         "  /* now */ pragma foreign_keys"},
        {"cache size",
         {{"PRAGMA cache_size = 100", 100}, {"PRAGMA cache_size = 200", 200}, {"PRAGMA cache_size = 100", 100}},
         "PRAGMA cache_size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = openWithCapacity(64);
        const auto cached = db->statementCacheStatistics().cached;
        for (const auto& [pragma, value] : c.settings) {
            db->execute(pragma);
            EXPECT_EQ(db->fetchValue<int>(c.read), value) << pragma;
        }
        EXPECT_EQ(db->statementCacheStatistics().cached, cached);
    }
}

// Each statement of a script takes its share of the arguments in order: with (1, 2), the first
// insert gets 1 and the second gets 2. Running the same script twice reuses nothing, and asking
// for it as one cached statement throws, since a single handle cannot stand for two statements.
TEST(StatementCacheTests, ScriptsAreNotCachedAndStillConsumeTheirArguments) {
    auto db = openWithCapacity(64);
    db->execute("CREATE TABLE v (a)");
    const std::string script = "INSERT INTO v VALUES (?); INSERT INTO v VALUES (?)";
    db->execute(script, arguments(1, 2));
    db->execute(script, arguments(3, 4));
    EXPECT_EQ(db->fetchValues<int>("SELECT a FROM v ORDER BY a"), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(db->statementCacheStatistics().reused, 0u);
    EXPECT_THROW(db->cachedStatement(script), DatabaseError);
}

TEST(StatementCacheTests, ClosingFinalizesEveryCachedStatement) {
    TempDir dir;
    const auto path = dir / "close.sqlite";
    {
        auto db = openWithCapacity(64, path.string());
        db->execute("CREATE TABLE c (a)");
        db->execute("INSERT INTO c VALUES (?)", arguments(1));
        db->fetchAll("SELECT a FROM c");
        // These checks make sure there are statements and an open file to release; without them
        // the zeros further down could pass for nothing.
        EXPECT_GT(liveStatements(*db), 0);
        EXPECT_GT(openDescriptors(path), 0);
        db->clearStatementCache();
        EXPECT_EQ(liveStatements(*db), 0);
        // Clearing empties the cache but leaves the database usable. This query also fills it
        // again, so the end of the scope closes a connection that still has a cached statement.
        db->fetchAll("SELECT a FROM c");
        EXPECT_GT(liveStatements(*db), 0);
    }
    // A statement left unfinalized would keep the connection, and its file, open.
    EXPECT_EQ(openDescriptors(path), 0);
}

// Of five identical inserts the first compiles and the other four reuse, which holds only if the
// writes share a connection whose cache outlives each access. Statements that manage the
// transactions may add to the total, hence the minimum of 4.
TEST(StatementCacheTests, PoolConnectionsKeepTheirStatementsAcrossAccesses) {
    TempDir dir;
    DatabasePool pool(dir.file("pool.sqlite"));
    pool.write([](Database& db) { db.execute("CREATE TABLE r (a)"); });
    for (int i = 0; i < 5; ++i)
        pool.write([&](Database& db) { db.execute("INSERT INTO r VALUES (?)", arguments(i)); });
    auto reused = pool.writeWithoutTransaction([](Database& db) { return db.statementCacheStatistics().reused; });
    EXPECT_GE(reused, 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pool.read([](Database& db) { return *db.fetchValue<int>("SELECT COUNT(*) FROM r"); }), 5);
}
