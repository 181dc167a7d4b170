/*
 * Rebuilds representationDates so that julianDate becomes a DOUBLE, since SQLite cannot change the
 * type of an existing column. A new table is created and filled, then takes the place and name of
 * the old one.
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

void V53_App_JulianDateAsDouble::migrate(Database& db) {
    db.execute("CREATE TABLE \"representationDates_V53\" (\"representationId\" INTEGER NOT NULL REFERENCES "
               "\"representation\"(\"id\") ON DELETE CASCADE, "
               "\"sourceId\" INTEGER NOT NULL REFERENCES \"source\"(\"id\") ON DELETE CASCADE, "
               "\"captureDate\" DATE, "
               "\"captureYearDate\" INTEGER, \"captureMonthDate\" INTEGER, \"captureDayDate\" INTEGER, "
               "\"julianDate\" DOUBLE, "
               "PRIMARY KEY (\"representationId\") ON CONFLICT REPLACE)");
    // These index names keep their V53 part after the final rename, because renaming a table does
    // not rename its indexes.
    db.execute("CREATE INDEX \"representationDates_V53_on_representationId\" ON "
               "\"representationDates_V53\"(\"representationId\")");
    db.execute(
        "CREATE INDEX \"representationDates_V53_on_sourceId\" ON \"representationDates_V53\"(\"sourceId\")");
    db.execute("CREATE INDEX \"representationDates_V53_on_captureDate\" ON "
               "\"representationDates_V53\"(\"captureDate\")");
    // Values go in by position, so this list must follow the column order above. julianday runs
    // again on captureDate because the stored integers have lost the time of day.
    db.execute("INSERT INTO representationDates_V53 SELECT representationDates.representationId, "
               "representationDates.sourceId, "
               "representationDates.captureDate, representationDates.captureYearDate, "
               "representationDates.captureMonthDate, "
               "representationDates.captureDayDate, julianday(representationDates.captureDate) FROM "
               "representationDates");
    // The old table has to go first to free its name for the rename.
    db.execute("DROP TABLE representationDates");
    db.execute("ALTER TABLE representationDates_V53 RENAME TO representationDates");
}

} // namespace Persistence
