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

void V7_App_VirtualTableKeyword::migrate(Database& db) {
    createExternalContentFTS(db, "virtualKeyword", "keyword",
                             {"id", "externalId", "name", "type", "isReferenced", "orderNumber", "sourceId",
                              "parentId", "parentExternalId"});
}

} // namespace Persistence
