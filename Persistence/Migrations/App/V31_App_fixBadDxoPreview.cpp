/*
 * Clears the full-size preview path of adjusted JPEG representations with edit origin 1 in type 8
 * sources.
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

void V31_App_fixBadDxoPreview::migrate(Database& db) {
    // The query reads editOrigin, which V29 adds; without that column it would fail.
    if (!CorePersistence::hasColumn(db, "editOrigin", "representation"))
        return;
    // V36 turns type 8 into 5, after which this filter matches none of those sources.
    db.execute(
        "UPDATE representation SET fullSizePreviewPath = NULL WHERE adjustmentStatus > 0 AND (fileName LIKE "
        "'%.jpg' OR "
        "fileName LIKE '%.JPG' OR fileName LIKE '%.jpeg' OR fileName LIKE '%.JPEG') AND editOrigin = 1 "
        "AND sourceId IN (SELECT id FROM source WHERE type = 8)");
}

} // namespace Persistence
