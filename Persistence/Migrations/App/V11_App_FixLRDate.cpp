/*
 * Overwrites a master's capture date with the one in its exif row when the two differ, for masters
 * whose source has type 1. The schema stays as it is, so migrate is empty.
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

void V11_App_FixLRDate::migrate(Database&) {}

void V11_App_FixLRDate::updateData(Database& db) {
    // The inner alias master2 lets the subquery refer to the outer master.id. Only the IN list
    // filters on type and difference, so it alone decides which rows change. datetime() cuts both
    // dates to whole seconds, so 10:00:00.500 equals 10:00:00, and a NULL on either side makes the
    // comparison NULL, which leaves that master alone.
    db.execute("UPDATE master SET captureDate = (SELECT exif.captureDate FROM master AS master2 "
               "INNER JOIN source ON master2.sourceId = source.id INNER JOIN exif ON exif.externalid = "
               "master2.externalid "
               "WHERE master2.id = master.id) "
               "WHERE master.id IN (SELECT master2.id FROM master AS master2 INNER JOIN source ON "
               "master2.sourceId = source.id "
               "INNER JOIN exif ON exif.externalid = master2.externalid WHERE source.type = 1 "
               "AND datetime(master2.captureDate) != datetime(exif.captureDate))");
}

} // namespace Persistence
