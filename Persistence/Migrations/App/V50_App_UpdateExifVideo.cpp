/*
 * Adds the video and audio codec columns to exif for databases that do not have them yet.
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

void V50_App_UpdateExifVideo::migrate(Database& db) {
    // videoCodec stands for the whole group of five: V49 adds them together, and adding an
    // existing column again would fail.
    if (CorePersistence::hasColumn(db, "videoCodec", "exif"))
        return;
    for (const char* column : {"videoCodec TEXT", "videoBitDepth INTEGER", "audioCodec TEXT",
                               "audioSampleRate NUMERIC", "audioBitsPerSample INTEGER"})
        db.execute(std::string("ALTER TABLE \"exif\" ADD COLUMN ") + column);
}

} // namespace Persistence
