/*
 * Brings EXIF dates of type 1 sources into line with the capture date held by their
 * representations. For each source it compares every representation with its exif row, corrects
 * the row where they differ, and notes the sources that had a correction. Those sources are
 * finally stored in the launch variables for a cache update. Errors are caught per row or per
 * source, so the rest is still processed.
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

void V38_App_fixLRDates::migrate(Database&) {}

void V38_App_fixLRDates::updateData(Database& db) {
    using OptionalDate = std::optional<Platform::Date>;
    std::vector<std::pair<std::int64_t, std::string>> sources;
    try {
        for (const auto& r : db.fetchAll("SELECT id, name FROM source WHERE type = 1"))
            sources.emplace_back(r.get<std::int64_t>("id"),
                                 r.get<std::optional<std::string>>("name").value_or(""));
    } catch (...) {
        return; // no readable sources: no dates to fix
    }
    std::vector<std::int64_t> rebuild;
    for (const auto& [sourceId, name] : sources) {
        // Declared outside the try block, so corrections made before a failure still count for
        // this source.
        int repaired = 0;
        try {
            auto representations =
                db.fetchAll("SELECT externalId, captureDate FROM representation WHERE sourceId = ?",
                            CorePersistence::arguments(sourceId));
            for (const auto& rep : representations) {
                auto externalId = rep.get<std::optional<std::string>>("externalId").value_or("");
                // The two tables are matched by externalId; a NULL one is looked up as an empty
                // string.
                auto exif = db.fetchOne("SELECT id, captureDate, originalDate, digitizedDate FROM exif WHERE "
                                        "externalId = ? LIMIT 1",
                                        CorePersistence::arguments(externalId));
                if (!exif)
                    continue;
                OptionalDate newDate, oldDate, original, digitized;
                // A date that cannot be read costs only this representation, not the remaining
                // ones of the source.
                try {
                    newDate = rep.get<OptionalDate>("captureDate");
                    oldDate = exif->get<OptionalDate>("captureDate");
                    original = exif->get<OptionalDate>("originalDate");
                    digitized = exif->get<OptionalDate>("digitizedDate");
                } catch (const std::exception& e) {
                    logMigration(Platform::LogLevel::error, "Could not migrate representation EXIF date " +
                                                                externalId +
                                                                " because of error: " + e.what());
                    continue;
                }
                // Two missing dates also compare equal, so nothing is written for them.
                if (oldDate == newDate)
                    continue;
                // Original and digitized dates follow only if they held the same old value. With
                // old 10:00, new 12:00, original 10:00 and digitized 09:00, the row ends as 12:00,
                // 12:00 and 09:00. An independent date is thus kept.
                if (original == oldDate)
                    original = newDate;
                if (digitized == oldDate)
                    digitized = newDate;
                try {
                    db.execute(
                        "UPDATE exif SET captureDate = ?, originalDate = ?, digitizedDate = ? WHERE id = ?",
                        CorePersistence::arguments(newDate, original, digitized,
                                                   exif->get<std::int64_t>("id")));
                    // Reached only when the update did not throw, so failed rows do not trigger a
                    // cache update.
                    ++repaired;
                } catch (const std::exception& e) {
                    logMigration(Platform::LogLevel::error, "Could not migrate representation EXIF date " +
                                                                externalId +
                                                                " because of error: " + e.what());
                }
            }
        } catch (const std::exception& e) {
            logMigration(Platform::LogLevel::severe, "Could not migrate source " + name + " of type " +
                                                         sourceTypeName(1) +
                                                         " because of error: " + e.what());
        }
        if (repaired >= 1)
            rebuild.push_back(sourceId);
    }
    if (rebuild.empty())
        return;
    // The list is handed over once, after all sources, and then saved. If the launch variables are
    // unavailable, the corrected dates remain but no cache update is requested.
    if (auto variables = resolveOptional<LaunchVariables>()) {
        variables->setUpdateCacheForSourcesAtLaunch(rebuild);
        variables->save();
    }
}

} // namespace Persistence
