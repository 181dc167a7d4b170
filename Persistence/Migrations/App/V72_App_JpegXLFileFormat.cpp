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

void V72_App_JpegXLFileFormat::migrate(Database& db) {
    db.execute("UPDATE metadata SET fileFormat = 'JPEG XL'\nWHERE fileFormat = 'JPEG'\n"
               "AND id IN (SELECT metadataId FROM representation WHERE lower(filename) LIKE '%.jxl');");
}

} // namespace Persistence
