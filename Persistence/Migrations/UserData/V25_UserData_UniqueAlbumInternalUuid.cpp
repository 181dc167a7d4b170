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

void V25_UserData_UniqueAlbumInternalUuid::migrate(Database& db) {
    for (const auto& uuid : db.fetchValues<std::string>(
             "SELECT internalUuid FROM album GROUP BY internalUuid HAVING COUNT(*) > 1")) {
        auto rows = db.fetchAll("SELECT id, albumType FROM album WHERE internalUuid = ? ORDER BY id",
                                CorePersistence::arguments(uuid));
        if (rows.empty())
            continue;
        auto keeper = rows[0].get<std::optional<std::int64_t>>("id");
        if (!keeper)
            continue;
        bool keeperIsFolder = rows[0].get<std::optional<std::int64_t>>("albumType") == 2;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            auto id = rows[i].get<std::optional<std::int64_t>>("id");
            if (!id)
                continue;
            if (keeperIsFolder && rows[i].get<std::optional<std::int64_t>>("albumType") == 2) {
                db.execute("UPDATE album SET parent = ? WHERE parent = ?",
                           CorePersistence::arguments(*keeper, *id));
                db.execute("UPDATE bin SET parentFolder = ? WHERE parentFolder = ?",
                           CorePersistence::arguments(*keeper, *id));
                db.execute("DELETE FROM albumContent WHERE albumId = ?", CorePersistence::arguments(*id));
                db.execute("DELETE FROM album WHERE id = ?", CorePersistence::arguments(*id));
                logMigration(Platform::LogLevel::warning, "[AlbumUuid] folder " + std::to_string(*id) +
                                                              " merged into " + std::to_string(*keeper) +
                                                              ": both were " + uuid);
            } else {
                db.execute("UPDATE album SET internalUuid = ? WHERE id = ?",
                           CorePersistence::arguments(Platform::UUID().uuidString(), *id));
                logMigration(Platform::LogLevel::warning,
                             "[AlbumUuid] album " + std::to_string(*id) +
                                 " given a new uuid: " + std::to_string(*keeper) + " already was " + uuid);
            }
        }
    }
    db.execute("CREATE UNIQUE INDEX IF NOT EXISTS \"album_on_internalUuid_unique_index\" ON "
               "\"album\"(\"internalUuid\")");
}

} // namespace Persistence
