/*
 * Merges volume rows that share a URL into the one with the lowest id. If ids 3 and 7 have the
 * same URL, references to 7 in six tables become 3 and row 7 is deleted.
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

void V66_App_FixVolumeInDOuble::migrate(Database& db) {
    // NULL URLs never match in the join, so such volumes are left alone.
    std::string script = "CREATE VIEW volumeInDouble AS SELECT volume.id AS id, doubles.newId AS newId, "
                         "volume.url AS url FROM volume "
                         "INNER JOIN (SELECT min(id) as newId, url FROM volume GROUP BY url HAVING count(*) "
                         "> 1) AS doubles ON doubles.url = volume.url;\n";
    for (const char* table :
         {"source", "sourceVolume", "master", "pathLocation", "sourceFileSystemFolder", "fileSystemFolder"})
        script += std::string("UPDATE ") + table +
                  " SET volumeid = (SELECT NEWID FROM volumeInDouble WHERE volumeInDouble.id = volumeId) "
                  "WHERE EXISTS (SELECT 1 FROM volumeInDouble WHERE volumeInDouble.id = volumeId);\n";
    // Comes last because the view reads volume live: once the duplicates are gone, it no longer
    // maps old ids to new ones.
    script += "DELETE FROM volume where ID in (SELECT id FROM volumeInDouble) and id not in (select newid "
              "from volumeInDouble);\n"
              "DROP VIEW volumeInDouble;";
    db.execute(script);
}

} // namespace Persistence
