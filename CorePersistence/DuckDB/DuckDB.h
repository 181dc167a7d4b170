#pragma once
// A thin layer over the DuckDB C API (the analytic store's engine): a
// database, one connection, prepared statements, appenders, fully read
// results, and SQLite files read into it through our own `sqlite_query`.
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/QuilloError.h"
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct _duckdb_database;
struct _duckdb_connection;

namespace CorePersistence::DuckDB {

// An engine failure; what() carries the engine's message.
class DatabaseError : public Platform::QuilloError {
public:
    using QuilloError::QuilloError;
};

struct Timestamp {
    std::int64_t microseconds = 0; // since 1970-01-01 00:00 UTC
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};
Timestamp timestamp(Platform::Date date);
Platform::Date date(Timestamp timestamp);

using Value = std::variant<std::nullptr_t, std::int64_t, double, bool, std::string, Timestamp>;

// A materialised result: rows of values (NULL as nullptr).
struct ResultSet {
    std::vector<std::string> columnNames;
    std::vector<std::vector<Value>> rows;
    std::int64_t rowsChanged = 0;
    std::optional<std::string> text(std::size_t row, std::size_t column) const;
    std::optional<std::int64_t> int64(std::size_t row, std::size_t column) const;
    std::optional<Timestamp> timestampValue(std::size_t row, std::size_t column) const;
    // The one value of a one-row, one-column BIGINT result; throws when there are more rows.
    std::optional<std::int64_t> singleValue() const;
};

class Database {
public:
    // Opens (or creates) a database file; extensions are never installed or loaded automatically.
    explicit Database(const std::filesystem::path& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    _duckdb_database* handle() const { return db_; }

private:
    _duckdb_database* db_ = nullptr;
};

// One connection; its statements run one at a time.
class Connection {
public:
    explicit Connection(std::shared_ptr<Database> database);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void execute(const std::string& sql);
    ResultSet query(const std::string& sql);
    ResultSet execute(const std::string& sql, const std::vector<Value>& parameters);
    // Appends rows of text or NULL to catalog.schema.table.
    void append(const std::string& catalog, const std::string& schema, const std::string& table,
                const std::vector<std::vector<std::optional<std::string>>>& rows);

    // Registers the table function sqlite_query(alias, sql): the rows of a
    // query run on the SQLite file of that alias, opened read-only, every
    // column as VARCHAR. Replaces the aliases registered before.
    void registerSQLiteQuery(std::map<std::string, std::filesystem::path> aliases);
    // Makes `alias` an in-memory catalog with one view per table of the
    // SQLite file (tables read live through sqlite_query). The alias must be
    // registered with registerSQLiteQuery; table names come from the file.
    void attachSQLite(const std::string& alias);

    struct SQLiteAliases; // the files sqlite_query reads, shared with the registered function

private:
    std::shared_ptr<Database> database_;
    _duckdb_connection* connection_ = nullptr;
    std::mutex mutex_;
    std::shared_ptr<SQLiteAliases> sqliteAliases_;
};

} // namespace CorePersistence::DuckDB
