#pragma once

#include <string>
#include <string_view>

#include "CorePersistence/Database/DatabaseValue.h"
#include "CorePersistence/Database/Row.h"

struct sqlite3_stmt;

namespace CorePersistence {

class Database;

// One prepared statement (RAII over sqlite3_stmt). Belongs to the Database
// that prepared it and must not outlive it; it is used on the thread that
// uses its Database. One taken from the Database's statement cache
// (Database::cachedStatement) goes back to it, reset and with its bindings
// cleared, when destroyed.
class Statement {
public:
    // A fresh statement of its own, never shared with the cache.
    Statement(Database& db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;

    const std::string& sql() const { return sql_; }
    int parameterCount() const;
    bool isReadOnly() const;

    // Binds positional arguments (1...n); their count must match the statement's.
    void bind(const StatementArguments& arguments);
    void bind(int position, const DatabaseValue& value);
    // Resets the statement so it can run again; keeps the bindings.
    void reset();

    // Steps once: true when a row is available.
    bool step();
    int columnCount() const;
    std::string columnName(int index) const;
    DatabaseValue columnValue(int index) const;
    // A copy of the current row.
    Row row();

    // Runs to completion, dropping any rows.
    void execute(const StatementArguments& arguments = {});

    sqlite3_stmt* handle() const { return stmt_; }

private:
    friend class Database;
    Statement(Database& db, sqlite3_stmt* prepared, std::string sql, bool fromCache = false)
        : db_(&db), stmt_(prepared), sql_(std::move(sql)), fromCache_(fromCache) {}

    Database* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string sql_;
    // Handed back to db_'s statement cache instead of being finalized.
    bool fromCache_ = false;
    // The arguments, kept for error messages only when they may show there.
    StatementArguments bound_;
    // Column names shared by the rows; built again after SQLite re-prepared
    // the statement (a schema change can rename columns).
    std::shared_ptr<const std::vector<std::string>> names_;
    int namesReprepares_ = 0;
};

} // namespace CorePersistence
