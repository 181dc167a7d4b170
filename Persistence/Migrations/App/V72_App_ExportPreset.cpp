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

void V72_App_ExportPreset::migrate(Database& db) {
    if (db.tableExists("exportPreset"))
        return;
    db.execute(
        "CREATE TABLE \"exportPreset\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, "
        "\"presetUuid\" TEXT NOT NULL UNIQUE ON CONFLICT REPLACE, \"name\" TEXT NOT NULL, \"isBuiltin\" "
        "BOOLEAN NOT NULL DEFAULT 0, "
        "\"payload\" TEXT NOT NULL, \"sortOrder\" INTEGER NOT NULL DEFAULT 0, \"lastUsedAt\" DATETIME, "
        "\"createdAt\" DATETIME NOT NULL, \"updatedAt\" DATETIME NOT NULL)");
    db.execute("CREATE INDEX \"exportPreset_on_presetUuid\" ON \"exportPreset\"(\"presetUuid\")");
}

} // namespace Persistence
