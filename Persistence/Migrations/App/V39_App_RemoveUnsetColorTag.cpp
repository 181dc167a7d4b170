/*
 * Changes the color tag -1 in metadata to 0 as a data step.
 */
#include "Persistence/Migrations/App/AppMigrations.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "CorePersistence/Helpers/RecordHelpers.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Persistence/Migrations/MigrationSupport.h"
#include "Persistence/PersistenceModuleConfig.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

void V39_App_RemoveUnsetColorTag::migrate(Database&) {}

void V39_App_RemoveUnsetColorTag::updateData(Database& db) {
    // OR REPLACE settles a uniqueness conflict by deleting the other row. V40 repeats this update
    // without that clause.
    db.execute("UPDATE OR REPLACE metadata SET colorTag = 0 WHERE colorTag = -1");
}

} // namespace Persistence
