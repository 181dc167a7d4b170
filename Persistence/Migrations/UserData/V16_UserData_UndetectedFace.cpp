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

void V16_UserData_UndetectedFace::migrate(Database& db) {
    db.execute("CREATE TABLE \"undetectedFace\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"internalUuid\" "
               "TEXT NOT NULL UNIQUE ON CONFLICT REPLACE, "
               "\"representationInternalUuid\" TEXT NOT NULL, \"sourceInternalUuid\" TEXT NOT NULL, \"box\" "
               "NOT NULL)");
    addColumn(db, "faceMatch", "faceType", "TEXT NOT NULL DEFAULT 'DetectedFace'");
}

} // namespace Persistence
