/*
 * Converts the file extension criteria in stored smart album queries. The table layout stays as it
 * is, so the work sits in updateData, which passes each query through a service and writes back
 * the ones that changed.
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

void V31_App_SmartAlbumFileExtension::migrate(Database&) {}

void V31_App_SmartAlbumFileExtension::updateData(Database& db) {
    auto albums = resolveOptional<AlbumRepositoryHelper>();
    if (!albums)
        return;
    auto service = resolveOptional<SmartAlbumServiceHelper>();
    for (const auto& album : albums->allAlbums()) {
        // Without the service every album is skipped, and so are albums lacking a query or an id.
        if (!service || !album.smartQuery || !album.id)
            continue;
        auto converted = service->convertFileExtensionCriteria(*album.smartQuery);
        // An empty result or an equal query means there is nothing to write.
        if (!converted || *converted == *album.smartQuery)
            continue;
        db.execute("UPDATE OR REPLACE album SET smartQuery = ? WHERE id = ?",
                   CorePersistence::arguments(converted->dump(), *album.id));
    }
}

} // namespace Persistence
