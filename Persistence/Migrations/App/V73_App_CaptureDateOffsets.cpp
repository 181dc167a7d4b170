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

void V73_App_CaptureDateOffsets::migrate(Database& db) {
    addColumnIfMissing(db, "exif", "captureDateOffset", "INTEGER DEFAULT NULL");
    addColumnIfMissing(db, "exif", "originalDateOffset", "INTEGER DEFAULT NULL");
    addColumnIfMissing(db, "exif", "digitizedDateOffset", "INTEGER DEFAULT NULL");
    addColumnIfMissing(db, "representation", "captureDateOffset", "INTEGER DEFAULT NULL");
    addColumnIfMissing(db, "representation", "captureDateTimeZoneID", "TEXT DEFAULT NULL");
    convertCaptureDatesToWallClock(
        db,
        {{"exif", "captureDate"},
         {"exif", "originalDate"},
         {"exif", "digitizedDate"},
         {"master", "captureDate"},
         {"representation", "captureDate"},
         {"representationDates", "captureDate"},
         {"videoMetadataEx", "captureDate"}},
        timeZone_,
        {{"representationDates",
          "captureYearDate = CAST(strftime('%Y', quilloCaptureWallClock(captureDate)) AS INTEGER),\n"
          "captureMonthDate = CAST(strftime('%m', quilloCaptureWallClock(captureDate)) AS INTEGER),\n"
          "captureDayDate = CAST(strftime('%d', quilloCaptureWallClock(captureDate)) AS INTEGER),\n"
          "julianDate = julianday(quilloCaptureWallClock(captureDate))"}});
    if (db.tableExists("master")) {
        addColumnIfMissing(db, "master", "captureDateRereadPending", "INTEGER NOT NULL DEFAULT 0");
        db.execute("UPDATE master SET captureDateRereadPending = 1");
        db.execute("CREATE INDEX IF NOT EXISTS master_captureDateRereadPending ON master(sourceId)\nWHERE "
                   "captureDateRereadPending = 1");
        if (db.fetchOne("SELECT 1 FROM master LIMIT 1"))
            recordPendingCaptureDateConversion(db);
    }
}

} // namespace Persistence
