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

void v10_UserData_AddTimeStampOnFaceAnnot::migrate(Database& db) {
    if (CorePersistence::hasColumn(db, "timeStamp", "faceMatch"))
        return;
    addColumn(db, "faceMatch", "timeStamp", "DATE");
    db.execute("CREATE INDEX IF NOT EXISTS \"faceMatch_timeStamp_index\" ON \"faceMatch\"(\"timeStamp\")");
}

} // namespace Persistence
