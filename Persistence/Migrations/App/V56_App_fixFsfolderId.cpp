/*
 * Links masters lying directly in the root of a type 5 source to that root folder, which V54
 * leaves unset because it skips top-level nodes. It changes data only, so migrate is empty.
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

void V56_App_fixFsfolderId::migrate(Database&) {}

void V56_App_fixFsfolderId::updateData(Database& db) {
    auto roots = db.fetchAll("SELECT id, sourceId FROM fileSystemFolder WHERE parentId IS NULL AND sourceId "
                             "IN (SELECT id FROM source WHERE type = 5)");
    // A masterPath without a slash means the file sits in the root: "a.jpg" matches, "2020/a.jpg"
    // does not. Links already set are kept.
    for (const auto& root : roots)
        db.execute("UPDATE master SET fsFolderId = ? WHERE sourceId = ? AND fsFolderId IS NULL AND "
                   "masterPath NOT LIKE '%/%'",
                   CorePersistence::arguments(root.get<std::int64_t>("id"),
                                              root.get<std::optional<std::int64_t>>("sourceId")));
}

} // namespace Persistence
