/*
 * Adds four nullable text columns for credits and camera work to videoMetadataEx. There is no
 * check for existing columns, unlike V63_App_VideoMetadataHandlerName.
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

void V61_App_VideoMetadata::migrate(Database& db) {
    for (const char* c : {"artist", "directorOfPhotography", "cameraAngle", "cameraMove"})
        addColumn(db, "videoMetadataEx", c, "TEXT");
}

} // namespace Persistence
