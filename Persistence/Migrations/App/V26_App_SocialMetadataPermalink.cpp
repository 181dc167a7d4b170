/*
 * Adds a nullable permalink column to socialMetadata and carries on if that fails.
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

void V26_App_SocialMetadataPermalink::migrate(Database& db) {
    try {
        // The savepoint confines a failed ALTER TABLE, so the exception can be swallowed below
        // without undoing earlier work in the migration.
        db.inSavepoint([&] { addColumn(db, "socialMetadata", "permalink", "TEXT DEFAULT NULL"); });
    } catch (...) {
        logMigration(Platform::LogLevel::info, "permalink column already exists - Skip");
    }
}

} // namespace Persistence
