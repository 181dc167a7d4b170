/*
 * Deletes rows whose owner no longer exists: integrity records without a source, finder files
 * without an integrity record, and path locations without a volume.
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

void V63_App_FixdemorootDatabase::migrate(Database& db) {
    db.execute("DELETE FROM finderCatalogIntegrity WHERE uuid NOT IN (SELECT internalUuid FROM source)");
    // Must follow the delete above, so that files of the records just removed go too.
    db.execute(
        "DELETE FROM finderFile WHERE catalogIntegrityUuid NOT IN (SELECT uuid FROM finderCatalogIntegrity)");
    db.execute("DELETE FROM pathLocation WHERE volumeId NOT IN (SELECT id FROM volume)");
}

} // namespace Persistence
