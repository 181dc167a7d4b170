/*
 * Adds an isDemo flag to source, album and volume; the default of 0 also applies to existing rows,
 * so none of them starts out flagged as demo.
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

void V17_App_DemoSources::migrate(Database& db) {
    for (const char* table : {"source", "album", "volume"})
        addColumn(db, table, "isDemo", "BOOLEAN DEFAULT 0");
}

} // namespace Persistence
