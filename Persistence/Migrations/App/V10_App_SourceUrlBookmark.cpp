/*
 * Stores the file path of each source, taken from its URL, in a new blob column. migrate adds the
 * column and updateData fills it, so migrate has to run first.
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

void V10_App_SourceUrlBookmark::migrate(Database& db) {
    addColumn(db, "source", "urlBookmarkData", "BLOB DEFAULT NULL");
}

void V10_App_SourceUrlBookmark::updateData(Database& db) {
    for (const auto& row : db.fetchAll("SELECT id, url FROM source")) {
        const auto* id = row.value("id").integer();
        const auto* url = row.value("url").text();
        // Rows without an integer id or a text url are passed over, as are URLs that give no file
        // path. Their urlBookmarkData keeps the NULL default.
        if (!id || !url)
            continue;
        auto path = filePathFromURL(*url);
        if (!path)
            continue;
        // The try sits inside the loop so that a failure on one source is logged with its path and
        // the next source is still handled.
        try {
            // A bookmark here is the path itself.
            Platform::Data bookmark = Platform::dataFromString(*path);
            db.execute("UPDATE source SET urlBookmarkData = ? WHERE id = ?",
                       CorePersistence::arguments(bookmark, *id));
        } catch (const std::exception& e) {
            logMigration(Platform::LogLevel::error,
                         "Could not create bookmark data at " + *path + ", continue.");
            logMigration(Platform::LogLevel::error, e.what());
        }
    }
}

} // namespace Persistence
