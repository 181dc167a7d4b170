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

void V9_UserData_AddIndexes::migrate(Database& db) {
    db.execute("CREATE INDEX IF NOT EXISTS \"faceMatch_identificationId_index\" ON "
               "\"faceMatch\"(\"identificationId\")");
    db.execute("CREATE INDEX IF NOT EXISTS \"faceMatch_representationInternalUuid_index\" ON "
               "\"faceMatch\"(\"representationInternalUuid\")");
    db.execute(
        "CREATE INDEX IF NOT EXISTS \"faceIdentification_name_index\" ON \"faceIdentification\"(\"name\")");
}

void V9_UserData_AddIndexes::updateData(Database& db) {
    db.execute(
        "DELETE FROM faceMatch WHERE representationInternalUuid IS NULL or sourceInternalUuid is NULL");
}

} // namespace Persistence
