#pragma once

#include <functional>
#include <optional>
#include <string>

#include "CorePersistence/CorePersistenceModule.h"
#include "CorePersistence/Records/Record.h"

namespace CorePersistence {

// A filter of a request: an SQL condition with its bound arguments.
struct SQLExpression {
    std::string sql;
    StatementArguments arguments;
    std::string description() const;
};

// A request on a table: its full SQL and arguments.
struct SQLRequest {
    std::string sql;
    StatementArguments arguments;
};

// The SQL text of a request once prepared, or nothing when it cannot be prepared.
std::optional<std::string> sqlDescription(const SQLRequest& request, Database& db);

// True when the table has the column (case-insensitive); false when not, or
// when the table's columns cannot be read (logged).
bool hasColumn(Database& db, const std::string& name, const std::string& table);

void setForeignKeysEnabled(Database& db, bool enabled);
bool foreignKeysEnabled(Database& db);

// The stored row matching `predicate`, or the record saved (update by key
// or insert) when there is none.
template <Record T> T fetchOneOrSaved(Database& db, T record, const SQLExpression& predicate) {
    auto found = fetchOneWhere<T>(db, "WHERE " + predicate.sql, predicate.arguments);
    auto values = encodeRecord(record);
    std::string recordText;
    for (const auto& [k, v] : values)
        recordText += (recordText.empty() ? "" : ", ") + k + ": " + v.description();
    if (found) {
        logger()->logMessage(Platform::LogLevel::debug,
                             "Record of type " + tableName<T>() + " already exists for predicate " +
                                 predicate.description() + " and value " + recordText + ", returning it...");
        return *found;
    }
    logger()->logMessage(Platform::LogLevel::debug, "Record of type " + tableName<T>() +
                                                        " does not exist for predicate " +
                                                        predicate.description() + " and value " + recordText +
                                                        ", saving a new reference...");
    save(db, record);
    return record;
}

template <Record T>
std::optional<T> fetchOneOrSaved(Database& db, const std::optional<T>& record,
                                 const SQLExpression& predicate) {
    auto found = fetchOneWhere<T>(db, "WHERE " + predicate.sql, predicate.arguments);
    if (found)
        return found;
    if (!record)
        return std::nullopt;
    T copy = *record;
    save(db, copy);
    return copy;
}

// Stores `record`, reusing the id of an existing row matching `filter`
// (that row is overwritten with the record's values). T has an optional
// 64-bit `id` member.
template <Record T> T fetchOneOrSavedFiltered(Database& db, T record, const SQLExpression& filter) {
    if (record.id) {
        save(db, record);
        return record;
    }
    auto found = fetchOneWhere<T>(db, "WHERE " + filter.sql, filter.arguments);
    if (found && found->id) {
        record.id = found->id;
        save(db, record);
        return record;
    }
    insert(db, record);
    return record;
}

// A copy of value with one member replaced.
template <typename T, typename M, typename V> T with(T value, M T::*member, V&& newValue) {
    value.*member = std::forward<V>(newValue);
    return value;
}

} // namespace CorePersistence
