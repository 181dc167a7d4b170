#pragma once

#include <cstddef>
#include <string>

namespace CorePersistence {

class Database;

// The connection's current limit on host parameters in one statement.
int hostParameterLimit(Database& db);

// How many values of an IN list fit in one statement that binds `margin`
// other parameters besides; at least 1.
std::size_t parameterChunkSize(Database& db, int margin = 100);

// "?,?,…" with `count` host parameters, for an IN list.
std::string placeholderList(std::size_t count);

} // namespace CorePersistence
