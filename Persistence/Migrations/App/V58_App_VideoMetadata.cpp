/*
 * Creates videoMetadataEx, which holds detailed video, audio and timecode values for a metadata
 * row, plus indexes on the link and on six descriptive columns. Nothing limits a metadata row to a
 * single entry.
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

void V58_App_VideoMetadata::migrate(Database& db) {
    // An existing table ends the migration here, so its indexes are not checked either.
    if (db.tableExists("videoMetadataEx"))
        return;
    // Inserting an id that already exists replaces the old row. externalId has no default to fall
    // back on, so a NULL there still makes the insert fail, as it does for streamType and
    // metadataId. Deleting a metadata row removes its entries here when foreign keys are enforced.
    db.execute(
        "CREATE TABLE \"videoMetadataEx\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, "
        "\"externalId\" TEXT NOT NULL ON CONFLICT REPLACE, \"streamType\" INTEGER NOT NULL, \"metadataId\" "
        "INTEGER NOT NULL REFERENCES \"metadata\"(\"id\") ON DELETE CASCADE, \"clipName\" TEXT, "
        "\"clipNumber\" TEXT, \"environment\" TEXT, \"dayNight\" TEXT, \"reelName\" TEXT, \"episode\" TEXT, "
        "\"scene\" TEXT, \"take\" TEXT, \"shot\" TEXT, \"goodTake\" BOOLEAN, \"director\" TEXT, "
        "\"cinematographer\" TEXT, \"production\" TEXT, \"productionCompany\" TEXT, \"cameraID\" TEXT, "
        "\"cameraNumber\" TEXT, \"userInfo1\" TEXT, \"userInfo2\" TEXT, \"userInfo3\" TEXT, \"captureDate\" "
        "DATE, \"captureDateTimeZoneID\" TEXT, \"videoCodec\" TEXT, \"pixelWidth\" INTEGER, \"pixelHeight\" "
        "INTEGER, \"hasAudio\" BOOLEAN NOT NULL DEFAULT 0, \"audioCodec\" TEXT, \"sampleRate\" INTEGER, "
        "\"channelCount\" INTEGER, \"durationValue\" INTEGER, \"timescale\" INTEGER, \"frames\" INTEGER, "
        "\"videoFramerate\" TEXT, \"timecodeStartValue\" INTEGER, \"timecodeEndValue\" INTEGER, "
        "\"timecodeTimescale\" INTEGER, \"timecodeFramerate\" TEXT, \"timecodeStartStr\" TEXT, "
        "\"timecodeEndStr\" TEXT, \"lutMode\" TEXT, \"lutName\" TEXT, \"asa\" TEXT, \"sensorFps\" TEXT, "
        "\"whitepoint\" TEXT, \"tint\" TEXT)");
    db.execute("CREATE INDEX \"videoMetadataEx_on_metadataId\" ON \"videoMetadataEx\"(\"metadataId\")");
    // Index names are built from the column, for example videoMetadataEx_scene.
    for (const char* c : {"externalId", "episode", "scene", "take", "shot", "director"})
        db.execute(std::string("CREATE INDEX IF NOT EXISTS \"videoMetadataEx_") + c +
                   "\" ON \"videoMetadataEx\"(\"" + c + "\")");
}

} // namespace Persistence
