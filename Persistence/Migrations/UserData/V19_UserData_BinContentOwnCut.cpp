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

void V19_UserData_BinContentOwnCut::migrate(Database& db) {
    for (auto [column, type] : {std::pair{"startValue", "INTEGER"},
                                {"durationValue", "INTEGER"},
                                {"timescale", "INTEGER"},
                                {"title", "TEXT"}})
        addColumn(db, "binContent", column, type);
}

} // namespace Persistence
