/*
 * Composes the text that both error classes pass to their base class, from code, message, SQL and
 * arguments for a SQLite failure, or from table and key for a missing record.
 */
#include "CorePersistence/Database/DatabaseError.h"

#include <sqlite3.h>

namespace CorePersistence {

namespace {
// Empty parts are left out: code 5 with message "locked" and no SQL gives "SQLite error 5:
// locked".
std::string describe(int code, const std::string& message, const std::string& sql,
                     const std::string& arguments) {
    std::string text = "SQLite error " + std::to_string(code);
    if (!message.empty())
        text += ": " + message;
    if (!sql.empty())
        text += " - while executing `" + sql + "`";
    if (!arguments.empty())
        text += " with arguments " + arguments;
    return text;
}
} // namespace

// The base class is initialised first, so describe reads the strings before they are moved into
// the members.
DatabaseError::DatabaseError(int resultCode, std::string message, std::string sql, std::string arguments)
    : QuilloError(describe(resultCode, message, sql, arguments)), resultCode_(resultCode),
      message_(std::move(message)), sql_(std::move(sql)) {}

RecordError::RecordError(Code code, std::string table, std::string key)
    : QuilloError("Record not found in table " + table + " for key " + key), code_(code),
      table_(std::move(table)) {}

} // namespace CorePersistence
