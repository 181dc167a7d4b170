/*
 * Gives representationDates an indexed julianDate column and fills it from captureDate.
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

void V51_AddJulianDateToRepresentationDate::migrate(Database& db) {
    db.execute("ALTER TABLE representationDates\n               ADD julianDate INTEGER");
    db.execute("CREATE INDEX IF NOT EXISTS representationDates2_julianDate ON "
               "\"representationDates\"(\"julianDate\")");
    // The cast drops the fraction: midnight on 2000-01-01 is Julian day 2451544.5 and is stored as
    // 2451544. A NULL captureDate gives NULL.
    db.execute("UPDATE representationDates\nSET julianDate = CAST(julianday(captureDate) AS INTEGER)");
}

} // namespace Persistence
