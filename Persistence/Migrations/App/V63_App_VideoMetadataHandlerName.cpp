/*
 * Adds the video, audio and timecode handler name columns to videoMetadataEx unless they are there
 * already.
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

void V63_App_VideoMetadataHandlerName::migrate(Database& db) {
    // videoHandlerName stands for all three columns, since they are added together below.
    if (CorePersistence::hasColumn(db, "videoHandlerName", "videoMetadataEx"))
        return;
    for (const char* c : {"videoHandlerName", "audioHandlerName", "timecodeHandlerName"})
        addColumn(db, "videoMetadataEx", c, "TEXT");
}

} // namespace Persistence
