/*
 * Creates the table that links sources to volumes, with a type on each link.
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

void V32_App_SourceVolume::migrate(Database& db) {
    // Deleting either side removes its links when foreign keys are enforced. Inserting an existing
    // source and volume pair again replaces the row, including its type.
    db.execute("CREATE TABLE \"sourceVolume\" (\"sourceId\" INTEGER REFERENCES \"source\"(\"id\") ON DELETE "
               "CASCADE, "
               "\"volumeId\" INTEGER REFERENCES \"volume\"(\"id\") ON DELETE CASCADE, \"type\" INTEGER, "
               "PRIMARY KEY (\"sourceId\", \"volumeId\") ON CONFLICT REPLACE)");
}

} // namespace Persistence
