/*
 * Adds position and place-name columns to the annotation table, without defaults, so existing rows
 * read NULL.
 */
#include "Persistence/Migrations/UserData/UserDataMigrations.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include <set>

#include "CorePersistence/Helpers/RecordHelpers.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Persistence/Migrations/MigrationSupport.h"
#include "Persistence/PersistenceModuleConfig.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

void V12_UserData_GPSAnnotation::migrate(Database& db) {
    // A table with longitude is taken to have all six columns. Without this check, addColumn would
    // fail on the first one that exists.
    if (CorePersistence::hasColumn(db, "longitude", "annotation"))
        return;
    for (auto [column, type] : {std::pair{"longitude", "DOUBLE"},
                                {"latitude", "DOUBLE"},
                                {"altitude", "DOUBLE"},
                                {"cityName", "TEXT"},
                                {"adminName", "TEXT"},
                                {"countryName", "TEXT"}})
        addColumn(db, "annotation", column, type);
}

} // namespace Persistence
