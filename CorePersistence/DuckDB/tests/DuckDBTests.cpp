#include <gtest/gtest.h>

#include <memory>

#include "CorePersistence/Database/Database.h"
#include "CorePersistence/DuckDB/DuckDB.h"
#include "CorePersistence/DuckDB/DuckDBRows.h"
#include "tests/support/TempDir.h"

namespace {

using namespace CorePersistence;
using DuckDB::Connection;

struct Store {
    QuilloTest::TempDir dir{"duckdb-test"};
    std::shared_ptr<DuckDB::Database> database =
        std::make_shared<DuckDB::Database>(dir.path() / "store.duckdb");
    Connection connection{database};

    // A small SQLite file the test owns.
    std::filesystem::path sqliteFile(const std::string& name, const std::string& script) {
        auto path = dir.path() / name;
        auto db = CorePersistence::Database::open(path.string(), Configuration());
        db->execute(script);
        return path;
    }
};

TEST(DuckDBRows, BooleansTimestampsAndNullsReadAsRecordRows) {
    Store store;
    auto result = store.connection.query("SELECT 7::BIGINT AS i, true AS b, TIMESTAMP '2024-03-01 "
                                         "10:20:30.250' AS t, NULL::TEXT AS n, 'x' AS s");
    auto rows = DuckDB::rows(result);
    ASSERT_EQ(rows.size(), 1u);
    const Row& row = rows[0];
    EXPECT_EQ(row.get<std::int64_t>("i"), 7);
    EXPECT_EQ(row.get<std::int64_t>("b"), 1);
    EXPECT_TRUE(row.get<bool>(std::size_t(1)));
    EXPECT_EQ(*row.value("t").text(), "2024-03-01 10:20:30.250");
    EXPECT_TRUE(row.value("n").isNull());
    EXPECT_EQ(row.get<std::string>("s"), "x");
}

TEST(DuckDBRows, InsertTakesEncodedValuesAndCastsDateText) {
    Store store;
    store.connection.execute(
        "CREATE TABLE t (id BIGINT PRIMARY KEY, d TIMESTAMP, f BOOLEAN, x DOUBLE, s TEXT)");
    auto date = Platform::dateFromDatabaseString("2020-01-02 03:04:05.006").value();
    DuckDB::insert(store.connection, "t",
                   {{"id", toDatabaseValue(std::int64_t(4))},
                    {"d", toDatabaseValue(date)},
                    {"f", toDatabaseValue(true)},
                    {"x", toDatabaseValue(1.5)},
                    {"s", DatabaseValue()}});
    auto rows = DuckDB::rows(store.connection.query("SELECT id, d, f, x, s FROM t"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get<Platform::Date>("d"), date);
    EXPECT_TRUE(rows[0].get<bool>("f"));
    EXPECT_DOUBLE_EQ(rows[0].get<double>("x"), 1.5);
    EXPECT_FALSE(rows[0].get<std::optional<std::string>>("s"));
}

TEST(SQLiteQuery, ReadsEveryColumnAsTextAndNullsAsNull) {
    Store store;
    auto file = store.sqliteFile("user.sqlite", "CREATE TABLE a (k TEXT, n INTEGER, r REAL);"
                                                "INSERT INTO a VALUES ('one', 1, 0.5), (NULL, 2, NULL);");
    store.connection.registerSQLiteQuery({{"U", file}});
    auto result = store.connection.query(
        "SELECT k, n, r, typeof(n) FROM sqlite_query('U', 'SELECT * FROM a ORDER BY n')");
    ASSERT_EQ(result.rows.size(), 2u);
    EXPECT_EQ(result.text(0, 0), "one");
    EXPECT_EQ(result.text(0, 1), "1");
    EXPECT_EQ(result.text(0, 2), "0.5");
    EXPECT_EQ(result.text(0, 3), "VARCHAR");
    EXPECT_FALSE(result.text(1, 0));
    EXPECT_FALSE(result.text(1, 2));
}

TEST(SQLiteQuery, ProjectionAndManyRowsSpanSeveralChunks) {
    Store store;
    auto file =
        store.sqliteFile("big.sqlite", "CREATE TABLE n (a INTEGER, b TEXT);"
                                       "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                       "WHERE x < 5000) INSERT INTO n SELECT x, 'v' || x FROM c;");
    store.connection.registerSQLiteQuery({{"B", file}});
    auto result = store.connection.query(
        "SELECT count(*), max(CAST(a AS BIGINT)), max(b) FROM sqlite_query('B', 'SELECT a, b FROM n')");
    EXPECT_EQ(result.int64(0, 0), 5000);
    EXPECT_EQ(result.int64(0, 1), 5000);
    EXPECT_EQ(result.text(0, 2), "v999");
    auto onlyB =
        store.connection.query("SELECT b FROM sqlite_query('B', 'SELECT a, b FROM n') WHERE b = 'v42'");
    ASSERT_EQ(onlyB.rows.size(), 1u);
}

TEST(SQLiteQuery, AttachedViewsStayLiveAndCastIntoTypedTables) {
    Store store;
    auto file = store.sqliteFile("live.sqlite", "CREATE TABLE item (id INTEGER, flag BOOLEAN);"
                                                "INSERT INTO item VALUES (1, 1);");
    store.connection.registerSQLiteQuery({{"L", file}});
    store.connection.attachSQLite("L");
    EXPECT_EQ(store.connection.query("SELECT count(*) FROM L.item").int64(0, 0), 1);
    {
        auto db = CorePersistence::Database::open(file.string(), Configuration());
        db->execute("INSERT INTO item VALUES (2, 0)");
    }
    EXPECT_EQ(store.connection.query("SELECT count(*) FROM L.item").int64(0, 0), 2);
    store.connection.execute("CREATE TABLE typed (id BIGINT, flag BOOLEAN)");
    store.connection.execute("INSERT INTO typed SELECT id, flag FROM L.item");
    auto typed = store.connection.query("SELECT id, flag FROM typed ORDER BY id");
    EXPECT_EQ(typed.int64(1, 0), 2);
    EXPECT_EQ(std::get<bool>(typed.rows[0][1]), true);
}

TEST(SQLiteQuery, UnknownAliasAndBadSQLAreEngineErrors) {
    Store store;
    auto file = store.sqliteFile("e.sqlite", "CREATE TABLE a (k TEXT);");
    store.connection.registerSQLiteQuery({{"E", file}});
    EXPECT_THROW(store.connection.query("SELECT * FROM sqlite_query('nope', 'SELECT 1')"),
                 DuckDB::DatabaseError);
    EXPECT_THROW(store.connection.query("SELECT * FROM sqlite_query('E', 'SELECT * FROM missing')"),
                 DuckDB::DatabaseError);
    EXPECT_THROW(store.connection.attachSQLite("nope"), DuckDB::DatabaseError);
}

TEST(SQLiteQuery, TheFileIsOpenedReadOnly) {
    Store store;
    auto file = store.sqliteFile("ro.sqlite", "CREATE TABLE a (k TEXT);");
    store.connection.registerSQLiteQuery({{"R", file}});
    EXPECT_THROW(
        store.connection.query("SELECT * FROM sqlite_query('R', 'INSERT INTO a VALUES (''x'') RETURNING k')"),
        DuckDB::DatabaseError);
    auto db = CorePersistence::Database::open(file.string(), Configuration());
    EXPECT_EQ(db->fetchValue<std::int64_t>("SELECT count(*) FROM a"), 0);
}

} // namespace
