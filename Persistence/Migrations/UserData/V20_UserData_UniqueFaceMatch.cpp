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

void V20_UserData_UniqueFaceMatch::migrate(Database& db) {
    db.execute("DELETE FROM faceMatch\nWHERE id NOT IN (SELECT MAX(id) FROM faceMatch GROUP BY faceUuid)");
    db.execute("CREATE UNIQUE INDEX IF NOT EXISTS \"faceMatch_on_faceUuid_unique_index\" ON "
               "\"faceMatch\"(\"faceUuid\")");
    db.execute("DROP INDEX IF EXISTS faceMatch_on_faceUuid_index");
}

} // namespace Persistence
