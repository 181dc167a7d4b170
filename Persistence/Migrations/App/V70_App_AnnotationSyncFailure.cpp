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

void V70_App_AnnotationSyncFailure::migrate(Database& db) {
    db.execute(
        "CREATE TABLE IF NOT EXISTS \"annotationSyncFailure\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, "
        "\"representationInternalUuid\" TEXT NOT NULL UNIQUE ON CONFLICT REPLACE, \"sourceInternalUuid\" "
        "TEXT NOT NULL, "
        "\"path\" TEXT, \"reason\" TEXT NOT NULL, \"kind\" TEXT, \"attemptCount\" INTEGER NOT NULL DEFAULT "
        "1, "
        "\"firstFailureDate\" DATETIME NOT NULL, \"lastAttemptDate\" DATETIME NOT NULL, "
        "\"fileModificationDate\" DATETIME, "
        "\"writerIdentity\" TEXT)");
    db.execute("CREATE INDEX IF NOT EXISTS \"annotationSyncFailure_on_sourceInternalUuid\" ON "
               "\"annotationSyncFailure\"(\"sourceInternalUuid\")");
}

} // namespace Persistence
