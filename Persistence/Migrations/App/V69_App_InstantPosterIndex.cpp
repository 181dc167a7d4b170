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

void V69_App_InstantPosterIndex::migrate(Database& db) {
    db.execute("CREATE INDEX IF NOT EXISTS \"instant_posterUuid_index\" ON \"instant\"(\"posterUuid\")");
    if (CorePersistence::hasColumn(db, "poster", "instant"))
        db.execute("CREATE INDEX IF NOT EXISTS \"instant_poster_index\" ON \"instant\"(\"poster\")");
}

} // namespace Persistence
