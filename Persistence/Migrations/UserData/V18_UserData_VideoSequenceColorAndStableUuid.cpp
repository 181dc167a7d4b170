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

void V18_UserData_VideoSequenceColorAndStableUuid::migrate(Database& db) {
    for (const char* table : {"videoSequence", "videoMarker"}) {
        addColumn(db, table, "color", "TEXT");
        addColumn(db, table, "stableUuid", "TEXT");
    }
    for (const char* table : {"videoSequence", "videoMarker"}) {
        auto ids = db.fetchValues<std::int64_t>(std::string("SELECT id FROM ") + table +
                                                " WHERE stableUuid IS NULL");
        for (auto id : ids)
            db.execute(std::string("UPDATE ") + table + " SET stableUuid = ? WHERE id = ?",
                       CorePersistence::arguments(Platform::UUID().uuidString(), id));
    }
    db.execute("CREATE UNIQUE INDEX IF NOT EXISTS \"videoSequence_stableUuid\" ON "
               "\"videoSequence\"(\"stableUuid\")");
    db.execute(
        "CREATE UNIQUE INDEX IF NOT EXISTS \"videoMarker_stableUuid\" ON \"videoMarker\"(\"stableUuid\")");
}

} // namespace Persistence
