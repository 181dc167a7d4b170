#pragma once

// The record layer over the analytic store: its results as record rows, and
// record values as statement parameters.

#include <string>
#include <utility>
#include <vector>

#include "CorePersistence/Database/DatabaseValue.h"
#include "CorePersistence/Database/Row.h"
#include "CorePersistence/DuckDB/DuckDB.h"

namespace CorePersistence::DuckDB {

// BOOLEAN reads as 0 or 1 and TIMESTAMP as the record layer's date text, so
// records decode these rows as they decode SQLite rows.
std::vector<Row> rows(const ResultSet& result);

// Dates go in as their text, which the engine casts to TIMESTAMP.
Value parameter(const DatabaseValue& value);

// INSERT INTO table (columns...) VALUES (...) of one encoded record. The
// table name is the record's own, never outside input.
void insert(Connection& connection, const std::string& table,
            const std::vector<std::pair<std::string, DatabaseValue>>& values);

} // namespace CorePersistence::DuckDB
