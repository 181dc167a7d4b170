#include "Persistence/Migrations/UserData/UserDataMigrations.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include <set>

#include "CorePersistence/Helpers/RecordHelpers.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Persistence/Migrations/MigrationSupport.h"
#include "Persistence/PersistenceModuleConfig.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

void V22_UserData_AnnouncedWriteApplied::migrate(Database& db) {
    if (db.tableExists("zelmo_expected_write"))
        addColumnIfMissing(db, "zelmo_expected_write", "applied_at", "DATETIME");
}

} // namespace Persistence
