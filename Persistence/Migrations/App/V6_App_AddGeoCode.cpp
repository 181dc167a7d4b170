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

void V6_App_AddGeoCode::migrate(Database& db) {
    addColumn(db, "gps", "geoCodeId", "INTEGER");
}

void V6_App_AddGeoCode::updateData(Database& db) {
    // The lookup service belongs to the search subsystem; without it there is nothing to do.
    auto service = resolveOptional<ReverseGeoCodeService>();
    if (!service)
        return;
    std::vector<std::tuple<std::int64_t, double, double>> rows;
    try {
        for (const auto& row : db.fetchAll("SELECT id, latitude, longitude FROM gps WHERE latitude IS NOT "
                                           "NULL AND longitude IS NOT NULL"))
            rows.emplace_back(row.get<std::int64_t>("id"), row.get<double>("latitude"),
                              row.get<double>("longitude"));
    } catch (...) {
        return; // no readable positions: nothing to look up
    }
    // Lookups can be slow and remote: they run after the migration, each write in its own access.
    auto connection = resolveOptional<CorePersistence::GRDBConnection>("app");
    if (!connection)
        return;
    backgroundTasks().run([service, connection, rows] {
        for (const auto& [id, latitude, longitude] : rows) {
            try {
                auto geoCode = service->geoCode(latitude, longitude);
                connection->dbPool().write([&](Database& w) {
                    w.execute("UPDATE gps SET geoCodeId = ? WHERE id = ?",
                              CorePersistence::arguments(geoCode, id));
                });
            } catch (...) {
                // A position that cannot be looked up or written keeps no geocode; the others go on.
            }
        }
    });
}

} // namespace Persistence
