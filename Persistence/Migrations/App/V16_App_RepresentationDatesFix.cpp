/*
 * Rebuilds representationDates from the capture dates held in representation, with year, month and
 * day split out. The old rows are not read: the replacement is filled from representation alone,
 * then the old table is dropped and the new one takes over its name.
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

void V16_App_RepresentationDatesFix::migrate(Database& db) {
    // The primary key gives a representation one date row at most. With foreign keys enforced,
    // that row goes away when either its representation or its source is deleted.
    db.execute("CREATE TABLE \"representationDates2\" (\"representationId\" INTEGER NOT NULL REFERENCES "
               "\"representation\"(\"id\") ON DELETE CASCADE, "
               "\"sourceId\" INTEGER NOT NULL REFERENCES \"source\"(\"id\") ON DELETE CASCADE, "
               "\"captureDate\" DATE, "
               "\"captureYearDate\" INTEGER, \"captureMonthDate\" INTEGER, \"captureDayDate\" INTEGER, "
               "PRIMARY KEY (\"representationId\") ON CONFLICT REPLACE)");
    db.execute("CREATE INDEX \"representationDates2_on_representationId\" ON "
               "\"representationDates2\"(\"representationId\")");
    db.execute("CREATE INDEX \"representationDates2_on_sourceId\" ON \"representationDates2\"(\"sourceId\")");
    db.execute(
        "CREATE INDEX \"representationDates2_on_captureDate\" ON \"representationDates2\"(\"captureDate\")");
    // Values go in by position, so the SELECT has to follow the column order of the new table.
    // strftime returns text, which the INTEGER columns turn into numbers: a capture date of
    // 2021-07-04 gives 2021, 7 and 4, without the leading zeros. A NULL capture date gives NULL in
    // all three parts, but the row is still inserted.
    db.execute("INSERT INTO representationDates2 SELECT representation.id, representation.sourceId, "
               "representation.captureDate, "
               "strftime('%Y', representation.captureDate), strftime('%m', representation.captureDate),  "
               "strftime('%d', representation.captureDate) FROM representation");
    // Dropping the old table also removes its indexes and frees the name for the rename. The new
    // indexes keep their representationDates2 prefix.
    db.execute("DROP TABLE representationDates");
    db.execute("ALTER TABLE representationDates2 RENAME TO representationDates");
}

} // namespace Persistence
