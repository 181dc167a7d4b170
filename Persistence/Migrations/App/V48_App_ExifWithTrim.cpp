/*
 * Trims the camera maker names and merges rows that become equal, moving their exif references to
 * the row that is kept.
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

void V48_App_ExifWithTrim::migrate(Database&) {}

void V48_App_ExifWithTrim::updateData(Database& db) {
    std::map<std::string, std::vector<std::int64_t>> groups;
    // The map sorts by name, so this list keeps the order in which names were first met.
    std::vector<std::string> order;
    for (const auto& row : db.fetchAll("SELECT id, maker FROM cameraMaker ORDER BY rowid")) {
        auto maker = row.get<std::optional<std::string>>("maker");
        if (!maker)
            continue;
        auto trimmed = trimSpaces(*maker);
        if (!groups.count(trimmed))
            order.push_back(trimmed);
        groups[trimmed].push_back(row.get<std::int64_t>("id"));
    }
    for (const auto& trimmed : order) {
        const auto& ids = groups[trimmed];
        // The last row by rowid is kept. If id 3 holds Foo with a trailing space and id 7 holds
        // Foo, exif rows move from 3 to 7 and row 3 is deleted. A group is never empty, and a
        // single row skips the loop.
        const std::int64_t keeper = ids.back();
        // Move the references and remove the other rows first, so renaming the
        // keeper can never meet a duplicate that REPLACE would resolve by deleting it.
        for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
            db.execute("UPDATE exif SET cameraMakerId = ? WHERE cameraMakerId = ?",
                       CorePersistence::arguments(keeper, ids[i]));
            db.execute("DELETE FROM cameraMaker WHERE id = ?", CorePersistence::arguments(ids[i]));
        }
        db.execute("UPDATE cameraMaker SET maker = ? WHERE id = ?",
                   CorePersistence::arguments(trimmed, keeper));
    }
}

} // namespace Persistence
