/*
 * Adds a status column to representation, with 1 for the rows that already exist.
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

void V2_App_RepresentationThumbnailStatus::migrate(Database& db) {
    // With ON CONFLICT REPLACE, writing NULL stores the default 1 instead of failing.
    addColumn(db, "representation", "thumbnailComputationStatus",
              "INTEGER NOT NULL ON CONFLICT REPLACE DEFAULT 1");
}

} // namespace Persistence
