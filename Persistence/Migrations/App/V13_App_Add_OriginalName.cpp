/*
 * Adds a nullable originalName text column to master; rows that already exist read as NULL, and no
 * data step fills them in.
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

void V13_App_Add_OriginalName::migrate(Database& db) {
    addColumn(db, "master", "originalName", "TEXT DEFAULT NULL");
}

} // namespace Persistence
