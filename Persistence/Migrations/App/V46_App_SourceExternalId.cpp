/*
 * Gives source an indexed externalId and then sets it to the internalUuid of the same row.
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

void V46_App_SourceExternalId::migrate(Database& db) {
    if (CorePersistence::hasColumn(db, "externalId", "source"))
        return;
    // SQLite accepts a new NOT NULL column only with a non-NULL default, so rows hold an empty
    // string until updateData runs.
    addColumn(db, "source", "externalId", "TEXT NOT NULL DEFAULT ''");
    db.execute("CREATE INDEX \"source_on_externalId\" ON \"source\"(\"externalId\")");
}

void V46_App_SourceExternalId::updateData(Database& db) {
    db.execute("UPDATE source SET externalId = internalUuid");
}

} // namespace Persistence
