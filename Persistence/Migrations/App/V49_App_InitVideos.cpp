/*
 * Extends the schema for video: media type, path and duration on master, a copy of the media type
 * on representation, and codec, rate and audio columns on exif. Only the schema changes; rows
 * already present take the column defaults.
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

void V49_App_InitVideos::migrate(Database& db) {
    // SQLite refuses to add a NOT NULL column without a non-null default, so existing rows become
    // 0 here.
    addColumn(db, "master", "mediaFileType", "INTEGER NOT NULL DEFAULT 0");
    db.execute("CREATE INDEX \"master_on_mediaFileType\" ON \"master\"(\"mediaFileType\")");
    addColumn(db, "master", "videoPath", "TEXT");
    addColumn(db, "master", "duration", "DOUBLE");
    addColumn(db, "representation", "masterMediaFileType", "INTEGER NOT NULL DEFAULT 0");
    db.execute("CREATE INDEX \"representation_on_masterMediaFileType\" ON "
               "\"representation\"(\"masterMediaFileType\")");
    db.execute("CREATE INDEX IF NOT EXISTS \"representation_master_modia_file_index\" ON "
               "\"representation\"(\"masterMediaFileType\")");
    addColumn(db, "metadata", "videoFormat", "INTEGER NOT NULL DEFAULT 'Unknown'");
    // Each string carries name and type together, and SQLite accepts one ADD COLUMN per statement,
    // hence the loop.
    for (const char* column :
         {"dataRate NUMERIC", "duration NUMERIC", "fps NUMERIC", "videoCodec TEXT", "videoBitDepth INTEGER",
          "audioCodec TEXT", "audioSampleRate NUMERIC", "audioBitsPerSample INTEGER"})
        db.execute(std::string("ALTER TABLE \"exif\" ADD COLUMN ") + column);
}

} // namespace Persistence
