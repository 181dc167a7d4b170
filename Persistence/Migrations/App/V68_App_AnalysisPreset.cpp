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

void V68_App_AnalysisPreset::migrate(Database& db) {
    if (!db.tableExists("analysisPreset")) {
        db.execute(
            "CREATE TABLE \"analysisPreset\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, "
            "\"presetUuid\" TEXT NOT NULL UNIQUE ON CONFLICT REPLACE, \"name\" TEXT NOT NULL, \"blurb\" TEXT "
            "NOT NULL DEFAULT '', "
            "\"isBuiltin\" BOOLEAN NOT NULL DEFAULT 0, \"payload\" TEXT NOT NULL, \"sortOrder\" INTEGER NOT "
            "NULL DEFAULT 0, "
            "\"createdAt\" DATETIME NOT NULL, \"updatedAt\" DATETIME NOT NULL)");
        db.execute("CREATE INDEX \"analysisPreset_on_presetUuid\" ON \"analysisPreset\"(\"presetUuid\")");
    }
    db.execute("DELETE FROM instanceConfig\nWHERE key IN (\n    'analysisPreset.full.payload',\n    "
               "'analysisPreset.fast.payload',\n"
               "    'analysisPreset.minimal.payload',\n    'analysisPreset.lastPicked'\n)");
}

} // namespace Persistence
