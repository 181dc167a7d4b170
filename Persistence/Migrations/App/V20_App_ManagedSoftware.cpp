/*
 * Adds tables that record managed software and its sources, plus a hidden flag on source, skipping
 * what is already there.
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

void V20_App_ManagedSoftware::migrate(Database& db) {
    // One check covers both tables, so the link table is created only together with the first one.
    if (!db.tableExists("managedsoftware")) {
        db.execute("CREATE TABLE \"ManagedSoftware\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT FAIL "
                   "AUTOINCREMENT, \"uuid\" TEXT NOT NULL, "
                   "\"software\" INTEGER NOT NULL)");
        // The link table declares no foreign keys and no unique key, so SQLite neither removes its
        // rows along with a source nor rejects a repeated pair.
        db.execute("CREATE TABLE \"ManagedSoftwareSources\" (\"ManagedSoftwareId\" INTEGER NOT NULL, "
                   "\"SourceId\" INTEGER NOT NULL)");
    }
    // This stays outside the check because the column can be missing even where the tables exist.
    addColumnIfMissing(db, "source", "isHidden", "BOOLEAN DEFAULT 0");
}

} // namespace Persistence
