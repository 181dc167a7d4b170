/*
 * Recomputes julianDate for every representationDates row with the same truncating formula as V51,
 * so rows that already match captureDate keep their value.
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

void V52_AddJulianDateToRepresentationDate::migrate(Database& db) {
    db.execute("UPDATE representationDates\nSET julianDate = CAST(julianday(captureDate) AS INTEGER)");
}

} // namespace Persistence
