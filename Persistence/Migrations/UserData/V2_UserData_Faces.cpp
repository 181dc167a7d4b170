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

void V2_UserData_Faces::migrate(Database& db) {
    db.execute("CREATE TABLE \"faceIdentification\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, "
               "\"internalUuid\" TEXT NOT NULL, \"name\" TEXT, \"posterUuid\" TEXT)");
    db.execute("CREATE TABLE \"faceMatch\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"faceUuid\" TEXT NOT "
               "NULL, \"identificationId\" INTEGER NOT NULL)");
}

} // namespace Persistence
