#pragma once

#include <string>

#include "Platform/Foundation/QuilloError.h"

namespace CorePersistence {

// An error reported by SQLite, with its (extended) result code, the statement
// that failed and, only when the configuration allows it, its arguments.
class DatabaseError : public Platform::QuilloError {
public:
    DatabaseError(int resultCode, std::string message, std::string sql = {}, std::string arguments = {});

    // The primary result code (SQLITE_BUSY, SQLITE_CONSTRAINT, ...).
    int resultCode() const { return resultCode_ & 0xff; }
    int extendedResultCode() const { return resultCode_; }
    const std::string& message() const { return message_; }
    const std::string& sql() const { return sql_; }

private:
    int resultCode_;
    std::string message_;
    std::string sql_;
};

// A stored value that does not convert to the requested type, or a missing column.
class RowDecodingError : public Platform::QuilloError {
public:
    using QuilloError::QuilloError;
};

// Errors of the generic record operations.
class RecordError : public Platform::QuilloError {
public:
    enum class Code { recordNotFound };
    RecordError(Code code, std::string table, std::string key);
    Code code() const { return code_; }
    const std::string& table() const { return table_; }

private:
    Code code_;
    std::string table_;
};

} // namespace CorePersistence
