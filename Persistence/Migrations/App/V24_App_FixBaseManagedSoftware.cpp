/*
 * Gives two tables and two of their columns a lowercase first letter through one SQL script. V25
 * runs the same script again, so it must also work on names that are already changed.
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

void V24_App_FixBaseManagedSoftware::migrate(Database& db) {
    db.execute(script());
}

const char* V24_App_FixBaseManagedSoftware::script() {
    // SQLite compares table names without regard to case, so a direct rename would clash with the
    // table itself; the stop at a name ending in 2 avoids that.
    return "ALTER TABLE ManagedSoftware RENAME TO managedSoftware2;\n"
           "ALTER TABLE managedSoftware2 RENAME TO managedSoftware;\n"
           "ALTER TABLE ManagedSoftwareSources RENAME TO managedSoftwareSources2;\n"
           "ALTER TABLE ManagedSoftwareSources2 RENAME TO managedSoftwareSources;\n"
           "ALTER TABLE managedSoftwareSources RENAME COLUMN ManagedSoftwareId TO managedSoftwareId;\n"
           "ALTER TABLE managedSoftwareSources RENAME COLUMN SourceId TO sourceId;";
}

} // namespace Persistence
