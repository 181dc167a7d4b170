/*
 * Rebuilds albumContent under new constraints by filling a second table, dropping the old one and
 * taking over its name. The copy has to finish before the drop, as the old table is the only
 * source of the rows.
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

void V30_App_KeepAlbumContent::migrate(Database& db) {
    // The pair is the key, so adding the same representation to an album twice leaves one row.
    // Only albumId has a foreign key.
    db.execute("CREATE TABLE \"albumContent_v30\" (\"albumId\" INTEGER NOT NULL ON CONFLICT REPLACE "
               "REFERENCES \"album\"(\"id\"), "
               "\"representationInternalUuid\" TEXT NOT NULL ON CONFLICT REPLACE, "
               "PRIMARY KEY (\"representationInternalUuid\", \"albumId\") ON CONFLICT REPLACE)");
    db.execute("CREATE INDEX \"albumContent_v30_on_albumId\" ON \"albumContent_v30\"(\"albumId\")");
    db.execute("CREATE INDEX \"albumContent_v30_on_representationInternalUuid\" ON "
               "\"albumContent_v30\"(\"representationInternalUuid\")");
    // The inner join leaves behind entries whose representation no longer exists.
    db.execute(
        "INSERT INTO albumContent_v30 (albumId, representationInternalUuid) SELECT albumContent.albumId, "
        "albumContent.representationInternalUuid FROM albumContent INNER JOIN representation "
        "ON representation.internalUuid = albumContent.representationInternalUuid");
    db.execute("DROP TABLE albumContent");
    db.execute("ALTER TABLE albumContent_v30 RENAME TO albumContent");
}

} // namespace Persistence
