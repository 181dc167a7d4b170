/*
 * Removes the keywords of type 8 sources and their links, marks the affected representations as
 * changed, then repeats the V24 renames.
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

void V25_App_fixKeywordUUIDandManagedSoftwareBase::migrate(Database& db) {
    // The changeTag update must come first: it finds its rows through representationKeyword, and
    // the next statement deletes those links.
    db.execute("-- force update on smart reingest\n"
               "UPDATE representation SET changeTag = 1 WHERE id IN (SELECT representationId FROM "
               "representationKeyword) "
               "AND sourceId IN (SELECT id FROM source WHERE type = 8);\n"
               "-- delete existing keyword in double\n"
               "DELETE FROM representationKeyword WHERE representationId IN (SELECT representation.id FROM "
               "representation "
               "INNER JOIN source ON representation.sourceId = source.id WHERE source.type = 8);\n"
               "DELETE FROM keyword WHERE sourceId IN (SELECT id FROM source WHERE type = 8);");
    // Repeating this after V24 works because SQLite finds the old spellings whatever their case.
    db.execute(V24_App_FixBaseManagedSoftware::script());
}

} // namespace Persistence
