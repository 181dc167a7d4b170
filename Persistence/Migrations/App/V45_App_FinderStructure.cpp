/*
 * Adds indexes on the type and status of finderFile, the table created by V43. IF NOT EXISTS lets
 * the step pass when an index is already there.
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

void V45_App_FinderStructure::migrate(Database& db) {
    db.execute("CREATE INDEX IF NOT EXISTS \"finderFile_type_index\" ON \"finderFile\"(\"type\")");
    db.execute("CREATE INDEX IF NOT EXISTS \"finderFile_status_index\" ON \"finderFile\"(\"status\")");
}

} // namespace Persistence
