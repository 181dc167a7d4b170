/*
 * Adds a type column to videoSequence, with no declared SQL type.
 */
#include "Persistence/Migrations/UserData/UserDataMigrations.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include <set>

#include "CorePersistence/Helpers/RecordHelpers.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Persistence/Migrations/MigrationSupport.h"
#include "Persistence/PersistenceModuleConfig.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

void V14_UserData_VideoSequenceType::migrate(Database& db) {
    // SQLite accepts a NOT NULL column on an existing table only with a non-null default, so the 0
    // is required.
    addColumn(db, "videoSequence", "type", "DEFAULT 0 NOT NULL");
}

} // namespace Persistence
