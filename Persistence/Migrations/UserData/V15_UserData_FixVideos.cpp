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

void V15_UserData_FixVideos::migrate(Database& db) {
    db.execute("ALTER TABLE videoMarker RENAME TO videoMarkerOld");
    db.execute("CREATE TABLE \"videoMarker\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"internalUuid\" "
               "TEXT NOT NULL, "
               "\"masterInternalUuid\" TEXT NOT NULL, \"title\" TEXT, \"description\" TEXT, "
               "\"timecodeValue\" INTEGER NOT NULL, "
               "\"timescale\" INTEGER NOT NULL, UNIQUE (\"masterInternalUuid\", \"timecodeValue\", "
               "\"timescale\") ON CONFLICT REPLACE)");
    db.execute("INSERT INTO videoMarker SELECT id, internalUuid, "
               "masterInternalUuid,title,description,timecodeValue,timescale FROM videoMarkerOld;");
    db.execute("DROP TABLE videoMarkerOld");
}

} // namespace Persistence
