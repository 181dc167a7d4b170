#include "CorePersistence/Database/Statement.h"

#include <sqlite3.h>

#include "CorePersistence/Database/Database.h"

namespace CorePersistence {

Statement::Statement(Database& db, std::string_view sql) : db_(&db), sql_(sql) {
    stmt_ = db.prepareSingle(sql_, false);
}

Statement::~Statement() {
    if (!stmt_)
        return;
    if (fromCache_)
        db_->handBack(*this);
    else
        sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), sql_(std::move(other.sql_)), fromCache_(other.fromCache_),
      bound_(std::move(other.bound_)), names_(std::move(other.names_)), namesReprepares_(other.namesReprepares_) {
    other.stmt_ = nullptr;
}

int Statement::parameterCount() const {
    return sqlite3_bind_parameter_count(stmt_);
}
bool Statement::isReadOnly() const {
    return sqlite3_stmt_readonly(stmt_) != 0;
}

void Statement::bind(const StatementArguments& arguments) {
    if (static_cast<int>(arguments.size()) != parameterCount())
        throw DatabaseError(SQLITE_MISUSE,
                            "wrong number of statement arguments: expected " +
                                std::to_string(parameterCount()) + ", got " +
                                std::to_string(arguments.size()),
                            sql_);
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    for (std::size_t i = 0; i < arguments.size(); ++i)
        bind(static_cast<int>(i + 1), arguments[i]);
    if (db_->configuration().publicStatementArguments)
        bound_ = arguments;
}

void Statement::bind(int position, const DatabaseValue& value) {
    int rc = SQLITE_OK;
    const auto& s = value.storage();
    switch (s.index()) {
    case 0:
        rc = sqlite3_bind_null(stmt_, position);
        break;
    case 1:
        rc = sqlite3_bind_int64(stmt_, position, std::get<1>(s));
        break;
    case 2:
        rc = sqlite3_bind_double(stmt_, position, std::get<2>(s));
        break;
    case 3: {
        const auto& t = std::get<3>(s);
        rc = sqlite3_bind_text64(stmt_, position, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    case 4: {
        const auto& b = std::get<4>(s);
        rc = sqlite3_bind_blob64(stmt_, position, b.empty() ? "" : static_cast<const void*>(b.data()),
                                 b.size(), SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc != SQLITE_OK)
        db_->throwError(rc, sql_);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        sqlite3_reset(stmt_);
        db_->statementDidFinish();
        return false;
    }
    sqlite3_reset(stmt_);
    db_->throwError(rc, sql_, &bound_);
}

int Statement::columnCount() const {
    return sqlite3_column_count(stmt_);
}

std::string Statement::columnName(int index) const {
    const char* name = sqlite3_column_name(stmt_, index);
    return name ? name : "";
}

DatabaseValue Statement::columnValue(int index) const {
    switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
        return DatabaseValue(DatabaseValue::Storage(std::int64_t(sqlite3_column_int64(stmt_, index))));
    case SQLITE_FLOAT:
        return DatabaseValue(DatabaseValue::Storage(sqlite3_column_double(stmt_, index)));
    case SQLITE_TEXT: {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
        return DatabaseValue(DatabaseValue::Storage(std::string(p, sqlite3_column_bytes(stmt_, index))));
    }
    case SQLITE_BLOB: {
        auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
        int n = sqlite3_column_bytes(stmt_, index);
        return DatabaseValue(DatabaseValue::Storage(Platform::Data(p, p + n)));
    }
    default:
        return DatabaseValue();
    }
}

Row Statement::row() {
    int n = columnCount();
    int reprepares = sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (!names_ || static_cast<int>(names_->size()) != n || reprepares != namesReprepares_) {
        auto names = std::make_shared<std::vector<std::string>>();
        names->reserve(n);
        for (int i = 0; i < n; ++i)
            names->push_back(columnName(i));
        names_ = std::move(names);
        namesReprepares_ = reprepares;
    }
    std::vector<DatabaseValue> values;
    values.reserve(n);
    for (int i = 0; i < n; ++i)
        values.push_back(columnValue(i));
    return Row(names_, std::move(values));
}

void Statement::execute(const StatementArguments& arguments) {
    bind(arguments);
    while (step()) {
    }
}

} // namespace CorePersistence
