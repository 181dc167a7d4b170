/*
 * Adds a nullable videoRawQuality text column to videoMetadataEx through the helper for missing
 * columns, where V59 to V61 use plain addColumn.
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

void V66_App_RawMetadata::migrate(Database& db) {
    addColumnIfMissing(db, "videoMetadataEx", "videoRawQuality", "TEXT");
}

} // namespace Persistence
