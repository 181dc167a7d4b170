/*
 * Replaces the isHidden flag of source with sourceSubType, where hidden sources get 1 and the
 * others keep the default 0.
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

void V31_App_upgradeIsHidden::migrate(Database& db) {
    // Once isHidden is gone, a repeated run stops here.
    if (!CorePersistence::hasColumn(db, "isHidden", "source"))
        return;
    addColumn(db, "source", "sourceSubType", "INTEGER DEFAULT 0");
    // The flag must be carried over before its column is dropped.
    db.execute("UPDATE source SET sourceSubType = 1 WHERE isHidden = 1");
    db.execute("ALTER TABLE source DROP COLUMN isHidden");
}

} // namespace Persistence
