/*
 * Renames the IPTC keyword and face criteria in smart album queries to their Filter counterparts.
 * It reads the JSON text straight from album and needs no repository; the table layout is
 * unchanged.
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

void V44_App_SmartAlbumKeywordName::migrate(Database&) {}

void V44_App_SmartAlbumKeywordName::updateData(Database& db) {
    for (const auto& row : db.fetchAll("SELECT id, smartQuery FROM album WHERE albumType = 1")) {
        auto text = row.get<std::optional<std::string>>("smartQuery");
        if (!text)
            continue;
        // With exceptions turned off, malformed text yields a discarded value, and that album
        // keeps its text.
        Platform::JSON content = Platform::JSON::parse(*text, nullptr, false);
        if (content.is_discarded())
            continue;
        if (content.contains("content") && content["content"].is_array()) {
            for (auto& line : content["content"]) {
                std::string criterion = line.value("selectedCriterion", "");
                if (criterion == "IPTCContentKeywords") {
                    // Name and category change together; the values of the line are left alone, so
                    // they do not gain the id and bar form written by V34.
                    line["selectedCriterion"] = "FilterKeyword";
                    line["selectedCriteriaCategory"] = "Filter";
                } else if (criterion == "IPTCContentFaces") {
                    line["selectedCriterion"] = "FilterFace";
                    line["selectedCriteriaCategory"] = "Filter";
                }
            }
        }
        // Each parsed query is written back, even if no criterion matched.
        db.execute("UPDATE album SET smartQuery = ? WHERE id = ?",
                   CorePersistence::arguments(content.dump(), row.get<std::int64_t>("id")));
    }
}

} // namespace Persistence
