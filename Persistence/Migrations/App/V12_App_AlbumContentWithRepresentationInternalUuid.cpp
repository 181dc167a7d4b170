/*
 * Rebuilds albumContent so that album membership refers to a representation by internalUuid
 * instead of by its integer id. The new table is filled from the old one, which is then dropped so
 * that the new one can take its name.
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

void V12_App_AlbumContentWithRepresentationInternalUuid::migrate(Database& db) {
    // The primary key allows a representation once per album, and a repeated pair replaces the
    // earlier row. Neither column has a default, so a NULL cannot be replaced and aborts the
    // insert.
    db.execute("CREATE TABLE \"albumContentNew\" (\"albumId\" INTEGER NOT NULL ON CONFLICT REPLACE "
               "REFERENCES \"album\"(\"id\"), "
               "\"representationInternalUuid\" TEXT NOT NULL ON CONFLICT REPLACE REFERENCES "
               "\"representation\"(\"internalUuid\"), "
               "PRIMARY KEY (\"representationInternalUuid\", \"albumId\") ON CONFLICT REPLACE)");
    // Index names do not follow a table rename, so both indexes keep the albumContentNew prefix on
    // the final table.
    db.execute("CREATE INDEX \"albumContentNew_on_albumId\" ON \"albumContentNew\"(\"albumId\")");
    db.execute("CREATE INDEX \"albumContentNew_on_representationInternalUuid\" ON "
               "\"albumContentNew\"(\"representationInternalUuid\")");
    // Values go in by position, so the SELECT has to list albumId before the uuid. The inner join
    // drops memberships whose representation no longer exists.
    db.execute("    INSERT INTO albumContentNew\n    SELECT albumContent.albumId, "
               "representation.internalUuid as representationInternalUuid\n"
               "    FROM albumContent\n    INNER JOIN representation ON representation.id = "
               "albumContent.representationId");
    // This must come after the copy, which reads the old table, and before the rename, which needs
    // the name to be free.
    db.execute("DROP TABLE albumContent");
    db.execute("ALTER TABLE albumContentNew RENAME TO albumContent");
}

} // namespace Persistence
