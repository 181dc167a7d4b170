/*
 * Rewrites keyword and face criteria of smart albums so that they hold a row id together with the
 * name instead of the name alone. updateData walks the lines of each query, looks up their values
 * in the keyword or face table and saves the query again.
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

void V34_App_SmartAlbumFacesKeywords::migrate(Database&) {}

void V34_App_SmartAlbumFacesKeywords::updateData(Database& db) {
    auto albums = resolveOptional<AlbumRepositoryHelper>();
    if (!albums)
        return;
    // Builds the new value from the row found: the name Beach with id 12 becomes 12|Beach. No
    // match gives nullopt. The table name is joined into the SQL because a bound parameter cannot
    // stand for one.
    auto idAndName = [&](const char* table, const Platform::JSON& value) -> std::optional<std::string> {
        std::optional<CorePersistence::Row> row;
        // A missing or null value arrives here as a non-string and is looked up as a row without a
        // name, giving for example 12| with nothing after the bar.
        if (value.is_string())
            row = db.fetchOne(std::string("SELECT id, name FROM ") + table + " WHERE name = ? LIMIT 1",
                              CorePersistence::arguments(value.get<std::string>()));
        else
            row = db.fetchOne(std::string("SELECT id, name FROM ") + table + " WHERE name IS NULL LIMIT 1");
        if (!row)
            return std::nullopt;
        return std::to_string(row->get<std::int64_t>("id")) + "|" +
               row->get<std::optional<std::string>>("name").value_or("");
    };
    for (const auto& album : albums->allAlbums()) {
        if (album.albumType != 1 || !album.id || !album.smartQuery)
            continue;
        Platform::JSON content = *album.smartQuery;
        if (content.contains("content") && content["content"].is_array()) {
            // The reference matters: edits to line land in content, which is saved below.
            for (auto& line : content["content"]) {
                std::string criterion = line.value("selectedCriterion", "");
                const char* table = criterion == "FilterKeyword" ? "keyword"
                                    : criterion == "FilterFace"  ? "face"
                                                                 : nullptr;
                if (!table)
                    continue;
                auto first =
                    idAndName(table, line.contains("firstValue") ? line["firstValue"] : Platform::JSON());
                // If the first value has no match, the whole line stays as it was, second value
                // included.
                if (!first)
                    continue;
                line["firstValue"] = *first;
                if (line.contains("secondValue") && line["secondValue"].is_string())
                    if (auto second = idAndName(table, line["secondValue"]))
                        line["secondValue"] = *second;
            }
        }
        db.execute("UPDATE OR REPLACE album SET smartQuery = ? WHERE id = ?",
                   CorePersistence::arguments(content.dump(), *album.id));
    }
}

} // namespace Persistence
