/*
 * Adds three nullable integer columns for summary duration, timescale and frame count to
 * videoMetadataEx. The table must already exist, and its present rows read NULL until something
 * writes them.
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

void V60_App_AddSummaryMetadata::migrate(Database& db) {
    addColumn(db, "videoMetadataEx", "summaryDurationValue", "INTEGER");
    addColumn(db, "videoMetadataEx", "summaryTimescale", "INTEGER");
    addColumn(db, "videoMetadataEx", "summaryFrameCount", "INTEGER");
}

} // namespace Persistence
