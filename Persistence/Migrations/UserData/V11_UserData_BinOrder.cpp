/*
 * Gives bins a sort position by adding an integer column to the bin table; existing rows read 0.
 * The name order is an SQL keyword, which addColumn quotes.
 */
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

void V11_UserData_BinOrder::migrate(Database& db) {
    addColumn(db, "bin", "order", "INTEGER DEFAULT 0");
}

} // namespace Persistence
