/*
 * Merges keywords that share a name into the one with the lowest rowid, moving their matches to it
 * and deleting the rest.
 */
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

void V13_UserData_KeywordsDoublon::migrate(Database&) {}

void V13_UserData_KeywordsDoublon::updateData(Database& db) {
    // Names already handled. With rows 1 Sea, 2 Sky and 3 Sea, row 3 is merged into row 1 but is
    // still in the list being walked; without this set, its turn would merge the surviving row 1
    // into the deleted row 3.
    std::set<std::string> processed;
    for (const auto& keyword : db.fetchAll("SELECT id, internalUuid, name FROM keyword ORDER BY rowid")) {
        auto name = keyword.get<std::optional<std::string>>("name");
        // Keywords without a name are left as they are, not treated as duplicates of each other.
        if (!name || processed.count(*name))
            continue;
        processed.insert(*name);
        auto id = keyword.get<std::int64_t>("id");
        auto uuid = keyword.get<std::string>("internalUuid");
        for (const auto& duplicate :
             db.fetchAll("SELECT id, internalUuid FROM keyword WHERE name = ? AND id != ?",
                         CorePersistence::arguments(*name, id))) {
            try {
                // One savepoint per duplicate: a failure undoes both statements for that keyword,
                // is logged, and the loop goes on with the next.
                db.inSavepoint([&] {
                    // Two matches of one representation collapse into one: the
                    // primary key is (representation, keyword), nothing else hangs on it.
                    db.execute("UPDATE OR REPLACE keywordMatch SET keywordUuid = ? WHERE keywordUuid = ?",
                               CorePersistence::arguments(uuid, duplicate.get<std::string>("internalUuid")));
                    // Runs after the matches have moved, so none is left naming the deleted
                    // keyword.
                    db.execute("DELETE FROM keyword WHERE id = ?",
                               CorePersistence::arguments(duplicate.get<std::int64_t>("id")));
                });
            } catch (const std::exception& e) {
                logMigration(Platform::LogLevel::error,
                             "Migration | UserData | Failed to process duplicate keyword " + *name +
                                 " because of error : " + e.what());
            }
        }
    }
}

} // namespace Persistence
