/*
 * Clears the demo flag on the volume whose URL is the file system root.
 */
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

void V63_App_FixdemorootVolume::migrate(Database& db) {
    auto rows = db.fetchAll("SELECT id, isDemo FROM volume WHERE url = 'file:///'");
    // Acts only on a single, unambiguous match: with no such volume, several of them, or a NULL or
    // false flag, nothing changes.
    if (rows.size() != 1 || !rows[0].get<std::optional<bool>>("isDemo").value_or(false))
        return;
    db.execute("UPDATE volume SET isDemo = 0 WHERE id = ?",
               CorePersistence::arguments(rows[0].get<std::int64_t>("id")));
}

} // namespace Persistence
