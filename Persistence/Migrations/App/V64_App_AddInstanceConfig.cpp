/*
 * Creates instanceConfig, a key and value text table, if it is missing. NOT NULL is spelled out
 * because SQLite otherwise allows NULL in a text primary key.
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

void V64_App_AddInstanceConfig::migrate(Database& db) {
    if (!db.tableExists("instanceConfig"))
        db.execute("CREATE TABLE \"instanceConfig\" (\"key\" TEXT NOT NULL PRIMARY KEY, \"value\" TEXT)");
}

} // namespace Persistence
