/*
 * Adds indexes for lookups by external id, parent external id and master path, so that such
 * queries need not scan whole tables.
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

void V22_App_IndexExternalIds::migrate(Database& db) {
    // Each row holds the index name, the table and the column, in the order in which the loop
    // below joins them. The indexes are not unique, so rows that share an external id, for example
    // under different sources, remain valid.
    const char* indexes[][3] = {{"master_master_path_index", "master", "masterPath"},
                                {"master_external_id_index", "master", "externalId"},
                                {"node_external_id_index", "node", "externalId"},
                                {"node_parent_external_id_index", "node", "parentExternalId"},
                                {"keyword_external_id_index", "keyword", "externalId"},
                                {"keyword_parent_external_id_index", "keyword", "parentExternalId"},
                                {"exif_id_lookup_index", "exif", "externalId"},
                                {"iptc_id_lookup_index", "iptc", "externalId"},
                                {"face_id_lookup_index", "face", "externalId"},
                                {"gps_id_lookup_index", "gps", "externalId"},
                                {"representation_external_id_index", "representation", "externalId"}};
    // The first row becomes CREATE INDEX IF NOT EXISTS "master_master_path_index" ON
    // "master"("masterPath"). IF NOT EXISTS compares only the index name, so changing the column
    // of an existing entry has no effect on a database that already has an index of that name. The
    // std::string at the start is needed because two C strings cannot be added with +.
    for (const auto& i : indexes)
        db.execute(std::string("CREATE INDEX IF NOT EXISTS \"") + i[0] + "\" ON \"" + i[1] + "\"(\"" + i[2] +
                   "\")");
}

} // namespace Persistence
