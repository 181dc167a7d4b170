/*
 * Rebuilds the fsFolderId column of master with its foreign key to fileSystemFolder, keeping the
 * stored links.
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

void V62_App_FixfsFolderIdConstraint::migrate(Database& db) {
    // The index would follow the renamed column, and SQLite refuses to drop a column that is still
    // indexed, so it goes first and is recreated at the end.
    db.execute("DROP INDEX \"master_fsFolderid\"");
    db.execute("ALTER TABLE master RENAME COLUMN fsFolderId TO fsFolderIdBack");
    db.execute("ALTER TABLE master ADD COLUMN fsFolderId INTEGER REFERENCES \"fileSystemFolder\"(\"id\") ON "
               "DELETE RESTRICT");
    db.execute("UPDATE master SET fsFolderId = fsFolderIdBack");
    db.execute("ALTER TABLE master DROP COLUMN fsFolderIdBack");
    db.execute("CREATE INDEX IF NOT EXISTS \"master_fsFolderid\" ON \"master\"(\"fsFolderId\")");
}

} // namespace Persistence
