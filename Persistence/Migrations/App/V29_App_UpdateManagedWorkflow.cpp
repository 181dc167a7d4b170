/*
 * Adds three nullable UUID columns to master and an edit origin to representation, skipping what
 * is already there.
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

void V29_App_UpdateManagedWorkflow::migrate(Database& db) {
    // One column stands for all three, which are added together. Note the argument order:
    // hasColumn takes the column first, addColumn the table first.
    if (!CorePersistence::hasColumn(db, "alternateMasterUuid", "master")) {
        addColumn(db, "master", "alternateMasterUuid", "TEXT DEFAULT NULL");
        addColumn(db, "master", "parentMasterUuid", "TEXT DEFAULT NULL");
        addColumn(db, "master", "parentVersionUuid", "TEXT DEFAULT NULL");
    }
    addColumnIfMissing(db, "representation", "editOrigin", "INTEGER DEFAULT NULL");
}

} // namespace Persistence
