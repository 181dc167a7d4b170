/*
 * Turns volumeId of sourceFileSystemFolder from TEXT into INTEGER by moving the old column aside,
 * copying it and dropping it.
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

void V57_App_FixVolumeId::migrate(Database& db) {
    db.execute("ALTER TABLE sourceFileSystemFolder RENAME COLUMN volumeId TO volumeIdBack");
    db.execute("ALTER TABLE sourceFileSystemFolder ADD COLUMN volumeId INTEGER");
    // INTEGER affinity converts on the way in, so the text '12' is stored as the number 12.
    db.execute("UPDATE sourceFileSystemFolder SET volumeId = volumeIdBack");
    db.execute("ALTER TABLE sourceFileSystemFolder DROP COLUMN volumeIdBack");
}

} // namespace Persistence
