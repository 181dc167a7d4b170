#pragma once

#include <string>
#include <vector>

#include "CorePersistence/Database/Database.h"

namespace Persistence {

// Runs the statements in order; the first failure propagates.
void executeAll(CorePersistence::Database& db, const std::vector<std::string>& statements);

// ALTER TABLE ... ADD COLUMN unless the table has the column already
// (case-insensitive); `definition` is the column's type and constraints.
void addColumnIfMissing(CorePersistence::Database& db, const std::string& table, const std::string& column,
                        const std::string& definition);

// ALTER TABLE ... ADD COLUMN, failing when the column exists.
void addColumn(CorePersistence::Database& db, const std::string& table, const std::string& column,
               const std::string& definition);

} // namespace Persistence
