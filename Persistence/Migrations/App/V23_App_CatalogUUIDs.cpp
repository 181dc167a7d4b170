/*
 * Gives catalog-type sources an internal uuid derived from the catalog itself and keeps the former
 * uuid as JSON in a new info column. migrate adds that column and updateData writes it, so they
 * run in that order. updateData reads all sources first, then handles the matching ones one by
 * one: a reachable catalog can get a new uuid, while an unreachable one keeps its old uuid and is
 * marked as pending.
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

void V23_App_CatalogUUIDs::migrate(Database& db) {
    addColumnIfMissing(db, "source", "info", "TEXT DEFAULT NULL");
}

void V23_App_CatalogUUIDs::updateData(Database& db) {
    struct Row {
        std::int64_t id;
        std::string name, internalUuid, url;
        std::int64_t type;
    };
    std::vector<Row> sources;
    // Reading is finished before the first UPDATE, so an error here leaves every source as it was,
    // and the step ends without an error.
    try {
        for (const auto& r : db.fetchAll("SELECT id, name, internalUuid, url, type FROM source"))
            sources.push_back(
                {r.get<std::int64_t>("id"), r.get<std::optional<std::string>>("name").value_or(""),
                 r.get<std::string>("internalUuid"), r.get<std::optional<std::string>>("url").value_or(""),
                 r.get<std::optional<std::int64_t>>("type").value_or(0)});
    } catch (...) {
        return; // no readable sources: nothing to give a catalog identifier
    }
    // The provider is optional. Without one the uuids stay the same, but info is still written.
    auto provider = resolveOptional<CatalogStableUUIDProvider>();
    for (auto& source : sources) {
        // Luminar, CaptureOne, LuminarAI, iViewMedia, MediaPro, LuminarNeo.
        if (source.type != 3 && source.type != 4 && source.type != 10 && source.type != 11 &&
            source.type != 12 && source.type != 15)
            continue;
        try {
            // This copy has to be taken before internalUuid is overwritten below, or the former
            // uuid would be lost.
            const std::string legacy = source.internalUuid;
            std::optional<bool> pending;
            // A url that does not convert to a file path is used as a path as it stands.
            auto path = filePathFromURL(source.url).value_or(source.url);
            std::error_code ec;
            // With the error_code overload a failed check does not throw but returns false, so a
            // path that cannot be examined is treated as offline.
            if (std::filesystem::exists(path, ec)) {
                if (provider) {
                    auto stable = provider->stableCatalogUUID(path);
                    // If the provider returns no uuid, or the same one, the current value is kept
                    // and written back unchanged.
                    if (stable && *stable != source.internalUuid)
                        source.internalUuid = *stable;
                }
            } else {
                logMigration(Platform::LogLevel::info, "The source " + source.name + " of type " +
                                                           sourceTypeName(source.type) +
                                                           " is offline during the migration of uuid. "
                                                           "Continue without updating its internal uuid.");
                pending = true;
            }
            // An online source with the former uuid A gets {"legacyUUID":"A"}. An offline one also
            // gets "pendingInternalUUID":true; the key is left out rather than set to false.
            Platform::JSON info = {{"legacyUUID", legacy}};
            if (pending)
                info["pendingInternalUUID"] = *pending;
            db.execute("UPDATE source SET internalUuid = ?, info = ? WHERE id = ?",
                       CorePersistence::arguments(source.internalUuid, info.dump(), source.id));
        } catch (const std::exception& e) {
            logMigration(Platform::LogLevel::severe, "Could not migrate source " + source.name + " of type " +
                                                         sourceTypeName(source.type) +
                                                         " because of error: " + e.what());
            // Unlike in V10, one failing source ends the whole step: the loop stops and the caller
            // gets a general error, with the details only in the log.
            throw RepositoryError(RepositoryError::Code::unknown);
        }
    }
}

} // namespace Persistence
