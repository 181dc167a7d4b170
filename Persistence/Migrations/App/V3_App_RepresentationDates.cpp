/*
 * Creates a table that holds capture dates split into year, month and day, and fills it from the
 * existing representations. Rows disappear with their representation or source when foreign keys
 * are enforced.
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

void V3_App_RepresentationDates::migrate(Database& db) {
    db.execute("CREATE TABLE \"representationDates\" (\"representationId\" INTEGER NOT NULL REFERENCES "
               "\"representation\"(\"id\") ON DELETE CASCADE, "
               "\"sourceId\" INTEGER NOT NULL REFERENCES \"source\"(\"id\") ON DELETE CASCADE, "
               "\"captureDate\" DATE UNIQUE ON CONFLICT REPLACE, "
               "\"captureYearDate\" INTEGER, \"captureMonthDate\" INTEGER, \"captureDayDate\" INTEGER, "
               "PRIMARY KEY (\"representationId\") ON CONFLICT REPLACE)");
    db.execute("CREATE INDEX \"representationDates_on_representationId\" ON "
               "\"representationDates\"(\"representationId\")");
    db.execute("CREATE INDEX \"representationDates_on_sourceId\" ON \"representationDates\"(\"sourceId\")");
    // There is no column list, so the SELECT must keep the column order of the table. strftime
    // returns text, which the INTEGER columns convert: 2021-07-05 is stored as 2021, 7 and 5. A
    // NULL capture date gives NULL in all three parts.
    db.execute("INSERT INTO representationDates SELECT representation.id, representation.sourceId, "
               "representation.captureDate, "
               "strftime('%Y', representation.captureDate), strftime('%m', representation.captureDate),  "
               "strftime('%d', representation.captureDate) FROM representation");
}

} // namespace Persistence
