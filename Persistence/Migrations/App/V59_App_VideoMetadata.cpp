/*
 * Adds a nullable rotation column to videoMetadataEx, the table made by V58, which must therefore
 * run first; existing rows hold NULL.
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

void V59_App_VideoMetadata::migrate(Database& db) {
    addColumn(db, "videoMetadataEx", "rotation", "INTEGER");
}

} // namespace Persistence
