/*
 * Adds a stored representation count to album and then fills it from the album repository. Until
 * updateData runs, or if no repository is available, the count stays NULL.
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

void V33_App_AlbumCount::migrate(Database& db) {
    addColumn(db, "album", "count", "INTEGER DEFAULT NULL");
}

void V33_App_AlbumCount::updateData(Database& db) {
    auto albums = resolveOptional<AlbumRepositoryHelper>();
    if (!albums)
        return;
    for (const auto& album : albums->allAlbums()) {
        auto count = albums->representationCount(album.id);
        // IS also matches a NULL id, where = would match no row.
        db.execute("UPDATE album SET count = ? WHERE id IS ?", CorePersistence::arguments(count, album.id));
    }
}

} // namespace Persistence
