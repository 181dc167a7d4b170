/*
 * Resets adjustmentStatus from 1 to 0 in representation. With OR REPLACE, a uniqueness clash
 * deletes the other row instead of failing the update.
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

void V5_App_UpdateRepresentationDefaultStatuses::migrate(Database& db) {
    db.execute(
        "UPDATE OR REPLACE \"representation\" SET \"adjustmentStatus\" = 0 WHERE \"adjustmentStatus\" = 1");
}

} // namespace Persistence
