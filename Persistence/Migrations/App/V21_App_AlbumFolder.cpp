/*
 * Brings album to a layout with parent and albumType columns. Each step first looks at which
 * columns exist, so databases with different mixes of the older columns end up with the same
 * result.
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

void V21_App_AlbumFolder::migrate(Database& db) {
    addColumnIfMissing(db, "album", "parent", "INTEGER DEFAULT NULL");
    // A rename keeps the stored values, so an isSmart of 1 is read as albumType 1 afterwards. If
    // isSmart is absent, nothing happens.
    if (CorePersistence::hasColumn(db, "isSmart", "album"))
        db.execute("ALTER TABLE album RENAME COLUMN isSmart TO albumType");
    if (CorePersistence::hasColumn(db, "isFolder", "album"))
        db.execute("ALTER TABLE album DROP COLUMN isFolder");
    // Dropping the column discards its values; parent is a separate column that starts as NULL
    // when it is added above.
    if (CorePersistence::hasColumn(db, "parentFolderId", "album"))
        db.execute("ALTER TABLE album DROP COLUMN parentFolderId");
}

} // namespace Persistence
