#pragma once

#include <string>
#include <string_view>

#include "CorePersistence/Database/DatabaseValue.h"
#include "CorePersistence/Database/Row.h"

struct sqlite3_stmt;

namespace CorePersistence {

class Database;

// One prepared statement (RAII over sqlite3_stmt). Belongs to the Database
// that prepared it and must not outlive it.
class Statement {
public:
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
    Statement(Database& db, sqlite3_stmt* prepared, std::string sql)
        : db_(&db), stmt_(prepared), sql_(std::move(sql)) {}

    Database* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string sql_;
    StatementArguments bound_;
    std::shared_ptr<const std::vector<std::string>> names_;
};

} // namespace CorePersistence
