/*
 * Rebuilds the IPTC keyword text from the referenced keywords linked to representations outside
 * type 5 sources, then stores the ids of those sources for a cache update at launch.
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

void V41_App_FixIPTCKeywords::migrate(Database& db) {
    // Shared by both queries so they select the same keywords. It ends inside the WHERE clause, so
    // further conditions must start with AND.
    const std::string join =
        "FROM keyword INNER JOIN representationKeyword ON representationKeyword.keywordId = keyword.id "
        "INNER JOIN representation ON representationKeyword.representationId = representation.id "
        "INNER JOIN source ON source.id = representation.sourceId WHERE source.type != 5 AND "
        "keyword.isReferenced = 1";
    // Keywords Beach and Sunset become one text joined by a comma and a space. If several
    // representations share an externalId, LIMIT 1 takes the keywords of one.
    db.execute("UPDATE iptc SET contentKeywords = (SELECT group_concat(keyword.name, ', ') " + join +
               " AND representation.externalId = iptc.externalId GROUP BY representation.id, "
               "representation.externalId LIMIT 1)");
    std::vector<std::int64_t> sources;
    for (const auto& row : db.fetchAll("SELECT DISTINCT source.id " + join))
        if (auto id = row.value(std::size_t(0)).integer())
            sources.push_back(*id);
    if (sources.empty())
        return;
    if (auto variables = resolveOptional<LaunchVariables>()) {
        variables->setUpdateCacheForSourcesAtLaunch(sources);
        variables->save();
    }
}

} // namespace Persistence
