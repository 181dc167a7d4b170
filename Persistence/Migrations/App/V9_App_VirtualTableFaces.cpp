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

void V9_App_VirtualTableFaces::migrate(Database& db) {
    createExternalContentFTS(db, "virtualFace", "face",
                             {"id", "externalId", "name", "fullName", "email", "sourceId"});
}

} // namespace Persistence
