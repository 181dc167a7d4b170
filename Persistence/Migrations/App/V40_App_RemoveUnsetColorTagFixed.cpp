/*
 * Changes any color tag still at -1 to 0, this time in the migrate step.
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

void V40_App_RemoveUnsetColorTagFixed::migrate(Database& db) {
    // Without OR REPLACE, a constraint conflict raises an error rather than deleting a row.
    db.execute("UPDATE metadata SET colorTag = 0 WHERE colorTag = -1");
}

} // namespace Persistence
