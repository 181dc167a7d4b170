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

void V3_PanoramaAnnotation::migrate(Database& db) {
    db.execute("CREATE TABLE \"panoramaAnnotation\" (\"internalUUID\" TEXT, "
               "\"externalUUID\" TEXT NOT NULL, \"sourceUUID\" TEXT NOT NULL, \"timeStamp\" DATETIME NOT "
               "NULL, \"excludedPhotoTypeString\" TEXT, "
               "\"forcedPhotoTypeString\" TEXT, \"overallBest\" BOOLEAN, \"peopleCount\" INTEGER, PRIMARY "
               "KEY (\"internalUUID\") ON CONFLICT REPLACE)");
}

} // namespace Persistence
