/*
 * Adds edit, sync, change tag and status columns to master and representation. SQLite applies a
 * column default to existing rows too, so old records read as status 2 and have NULL dates and
 * tags, without a data step.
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

void V15_App_RecordStatus::migrate(Database& db) {
    // RecordStatus.synchronized is stored as 2.
    addColumn(db, "master", "lastEditedDate", "DATE DEFAULT NULL");
    addColumn(db, "master", "lastMetadataSyncDate", "DATE DEFAULT NULL");
    addColumn(db, "master", "changeTag", "INTEGER DEFAULT NULL");
    addColumn(db, "master", "status", "INTEGER DEFAULT 2");
    // Only three columns are added here, because V1 already gave representation a lastEditedDate;
    // adding it again would fail as a duplicate.
    addColumn(db, "representation", "lastMetadataSyncDate", "DATE DEFAULT NULL");
    addColumn(db, "representation", "changeTag", "INTEGER DEFAULT NULL");
    addColumn(db, "representation", "status", "INTEGER DEFAULT 2");
}

} // namespace Persistence
