#include "Persistence/Migrations/App/AppMigrations.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "CorePersistence/Helpers/RecordHelpers.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Persistence/Migrations/MigrationSupport.h"
#include "Persistence/PersistenceModuleConfig.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

void V36_App_InstantPoster::migrate(Database& db) {
    addColumn(db, "instant", "posterUuid",
              "TEXT DEFAULT NULL REFERENCES \"representation\"(\"internalUuid\") ON DELETE SET NULL");
}

void V36_App_InstantPoster::updateData(Database& db) {
    // The poster-id column goes; a later structure step may have indexed it on
    // the way (instant_poster_index), and an indexed column cannot be dropped.
    if (!CorePersistence::hasColumn(db, "poster", "instant"))
        return;
    db.execute("DROP INDEX IF EXISTS \"instant_poster_index\"");
    db.execute("ALTER TABLE \"instant\" DROP COLUMN \"poster\"");
}

} // namespace Persistence
