#pragma once

// Helpers of the read models that join records into one statement.

#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Records/Record.h"

namespace Persistence {

// "alias"."c1", "alias"."c2", ...: the columns of one joined table.
inline std::string qualifiedColumns(const std::string& alias, const std::vector<std::string>& columns) {
    std::string sql;
    for (const auto& c : columns)
        sql += (sql.empty() ? "" : ", ") + CorePersistence::quoteIdentifier(alias) + "." +
               CorePersistence::quoteIdentifier(c);
    return sql;
}

// The record of a joined scope; none when the scope is missing or the left
// join found no row (every column NULL).
template <typename T> std::optional<T> joinedRecord(const CorePersistence::Row& row, const char* scope) {
    if (!row.hasScope(scope))
        return std::nullopt;
    auto part = row.scope(scope);
    if (part.allNull())
        return std::nullopt;
    return CorePersistence::decodeRecord<T>(part);
}

} // namespace Persistence
