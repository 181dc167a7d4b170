/*
 * Merges source type 8 into type 5. Later steps such as V43 select on 5, while filters on 8 find
 * nothing afterwards.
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

void V36_App_FixSourceType::migrate(Database& db) {
    db.execute("UPDATE source SET type = 5 WHERE type = 8");
}

} // namespace Persistence
