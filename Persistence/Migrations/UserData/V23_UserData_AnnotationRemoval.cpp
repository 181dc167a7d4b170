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

void V23_UserData_AnnotationRemoval::migrate(Database& db) {
    db.execute("CREATE TABLE IF NOT EXISTS \"annotationRemoval\" (\"representationInternalUuid\" TEXT NOT "
               "NULL, \"kind\" TEXT NOT NULL, "
               "\"sourceInternalUuid\" TEXT NOT NULL, \"timeStamp\" DATETIME NOT NULL, PRIMARY KEY "
               "(\"representationInternalUuid\", \"kind\"))");
    db.execute("CREATE INDEX IF NOT EXISTS \"annotationRemoval_on_source_timeStamp\" ON "
               "\"annotationRemoval\"(\"sourceInternalUuid\", \"timeStamp\")");
}

} // namespace Persistence
