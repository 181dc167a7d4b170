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

void V8_App_SourceInternalID::migrate(Database& db) {
    db.execute(
        "CREATE TABLE \"source_New\" (\"id\" INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT, "
        "\"internalUuid\" TEXT NOT NULL UNIQUE ON CONFLICT REPLACE, \"name\" TEXT, \"status\" INTEGER, "
        "\"url\" TEXT UNIQUE ON CONFLICT ROLLBACK NOT NULL ON CONFLICT ROLLBACK, \"type\" INTEGER, "
        "\"lastIngestionDate\" DATE, "
        "\"lastIngestionStatus\" INTEGER, \"lastIngestionFingerprint\" TEXT, "
        "\"volumeId\" INTEGER REFERENCES \"volume\"(\"id\") ON DELETE CASCADE)");
    db.execute("CREATE INDEX \"source_New_on_volumeId\" ON \"source_New\"(\"volumeId\")");
    db.execute("INSERT INTO source_New (id, internalUuid, name, status, url, type, lastIngestionDate, "
               "lastIngestionStatus, "
               "lastIngestionFingerprint, volumeId) SELECT id, CAST(id AS TEXT), name, status, url, type, "
               "lastIngestionDate, "
               "lastIngestionStatus, lastIngestionFingerprint, volumeId FROM source");
    db.execute("DROP TABLE source");
    db.execute("ALTER TABLE source_New RENAME TO source");
}

void V8_App_SourceInternalID::updateData(Database& db) {
    std::vector<std::pair<std::int64_t, std::int64_t>> sources;
    try {
        for (const auto& row : db.fetchAll("SELECT id, type FROM source"))
            sources.emplace_back(row.get<std::int64_t>("id"),
                                 row.get<std::optional<std::int64_t>>("type").value_or(0));
    } catch (...) {
        return; // no readable sources: nothing to give an identifier
    }
    bool hasExternalId = CorePersistence::hasColumn(db, "externalId", "source");
    for (const auto& [id, type] : sources) {
        std::string uuid = Platform::UUID().uuidString();
        try {
            db.inSavepoint([&] {
                db.execute("UPDATE source SET internalUuid = ? WHERE id = ?",
                           CorePersistence::arguments(uuid, id));
                if (hasExternalId && (type == 5 || type == 7 || type == 19))
                    db.execute("UPDATE source SET externalId = ? WHERE id = ?",
                               CorePersistence::arguments(uuid, id));
            });
        } catch (...) {
            // The savepoint undid this source's change; it keeps its old identifier and the others go on.
        }
    }
}

} // namespace Persistence
