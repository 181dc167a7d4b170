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

void V8_UserData_SourceIdInFaceMatch::migrate(Database& db) {
    addColumn(db, "faceMatch", "sourceInternalUuid", "TEXT");
}

void V8_UserData_SourceIdInFaceMatch::updateData(Database& db) {
    auto lookup = representationSourceLookup();
    // Without the catalog the sources cannot be found: stay pending, so the
    // next step does not delete the matches as sourceless.
    if (!lookup)
        throw RepositoryError(RepositoryError::Code::cannotFindOne);
    for (const auto& row :
         db.fetchAll("SELECT id, representationInternalUuid, faceUuid FROM faceMatch ORDER BY rowid")) {
        auto representation = row.get<std::optional<std::string>>("representationInternalUuid");
        if (!representation)
            continue;
        auto source = lookup(*representation);
        if (!source)
            continue;
        auto face = row.get<std::optional<std::string>>("faceUuid");
        db.execute("UPDATE faceMatch SET sourceInternalUuid = ? WHERE representationInternalUuid = ? AND "
                   "faceUuid IS ?",
                   CorePersistence::arguments(*source, *representation, face));
    }
}

} // namespace Persistence
