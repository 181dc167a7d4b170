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

void V24_UserData_ZelmoFrameGeometry::migrate(Database& db) {
    if (db.tableExists("zelmo_link") && !CorePersistence::hasColumn(db, "frame_edited", "zelmo_link")) {
        addColumn(db, "zelmo_link", "frame_edited", "BOOLEAN");
        addColumn(db, "zelmo_link", "frame_crop", "TEXT");
        addColumn(db, "zelmo_link", "frame_rotation", "INTEGER");
    }
    if (db.tableExists("zelmo_cursor") && !CorePersistence::hasColumn(db, "resync_pending", "zelmo_cursor")) {
        addColumn(db, "zelmo_cursor", "resync_pending", "BOOLEAN NOT NULL DEFAULT 0");
        db.execute("UPDATE zelmo_cursor SET resync_pending = 1");
    }
}

} // namespace Persistence
