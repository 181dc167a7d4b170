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

void V67_App_SourceConfiguration::migrate(Database& db) {
    if (!db.tableExists("sourceConfiguration")) {
        db.execute(
            "CREATE TABLE \"sourceConfiguration\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE "
            "AUTOINCREMENT, "
            "\"sourceUuid\" TEXT NOT NULL UNIQUE ON CONFLICT REPLACE REFERENCES \"source\"(\"internalUuid\") "
            "ON DELETE CASCADE, "
            "\"payload\" TEXT NOT NULL, \"createdAt\" DATETIME NOT NULL, \"updatedAt\" DATETIME NOT NULL)");
        db.execute(
            "CREATE INDEX \"sourceConfiguration_on_sourceUuid\" ON \"sourceConfiguration\"(\"sourceUuid\")");
    }
    if (!db.tableExists("sourceConfigurationChangeOrder")) {
        db.execute(
            "CREATE TABLE \"sourceConfigurationChangeOrder\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE "
            "AUTOINCREMENT, "
            "\"uuid\" TEXT NOT NULL UNIQUE ON CONFLICT REPLACE, "
            "\"sourceUuid\" TEXT NOT NULL REFERENCES \"source\"(\"internalUuid\") ON DELETE CASCADE, "
            "\"previousPayload\" TEXT, "
            "\"targetPayload\" TEXT NOT NULL, \"status\" TEXT NOT NULL DEFAULT 'pending', \"note\" TEXT, "
            "\"createdAt\" DATETIME NOT NULL, \"updatedAt\" DATETIME NOT NULL, \"appliedAt\" DATETIME, "
            "\"dismissedAt\" DATETIME, "
            "\"dismissedReason\" TEXT)");
        db.execute("CREATE INDEX \"sourceConfigurationChangeOrder_on_uuid\" ON "
                   "\"sourceConfigurationChangeOrder\"(\"uuid\")");
        db.execute("CREATE INDEX \"sourceConfigurationChangeOrder_on_sourceUuid\" ON "
                   "\"sourceConfigurationChangeOrder\"(\"sourceUuid\")");
        db.execute("CREATE INDEX \"sourceConfigurationChangeOrder_on_status\" ON "
                   "\"sourceConfigurationChangeOrder\"(\"status\")");
    }
}

} // namespace Persistence
