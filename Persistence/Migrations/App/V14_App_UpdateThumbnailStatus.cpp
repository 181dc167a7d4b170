/*
 * Marks thumbnails as present in the status bits of every representation, unless the matching
 * write-failed bit is set. Only data changes, so migrate is empty.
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

void V14_App_UpdateThumbnailStatus::migrate(Database&) {}

void V14_App_UpdateThumbnailStatus::updateData(Database& db) {
    // Bits of the thumbnail status set.
    constexpr std::int64_t writeSmallFailed = 1LL << 15, writeMediumFailed = 1LL << 16,
                           writeLargeFailed = 1LL << 18;
    // Each present bit lies 9 places above its failed bit: 15 and 24, 16 and 25, 18 and 27. Bits
    // 17 and 26 are not touched here.
    constexpr std::int64_t smallIsPresent = 1LL << 24, mediumIsPresent = 1LL << 25,
                           largeIsPresent = 1LL << 27;
    // Ids and statuses are first copied into plain integers, with a NULL status counting as 0,
    // meaning that no write failed.
    std::vector<std::pair<std::int64_t, std::int64_t>> rows;
    for (const auto& row : db.fetchAll("SELECT id,thumbnailComputationStatus FROM representation"))
        rows.emplace_back(row.get<std::int64_t>("id"),
                          row.get<std::optional<std::int64_t>>("thumbnailComputationStatus").value_or(0));
    // The pair is taken by value, so status is a local copy that starts with the old bits and only
    // gains new ones. A status of 0 becomes 184549376 (bits 24, 25 and 27), while 32768 (bit 15)
    // becomes 167804928, because the small bit is left out.
    for (auto [id, status] : rows) {
        if (!(status & writeSmallFailed))
            status |= smallIsPresent;
        if (!(status & writeMediumFailed))
            status |= mediumIsPresent;
        if (!(status & writeLargeFailed))
            status |= largeIsPresent;
        db.execute("UPDATE Representation SET thumbnailComputationStatus = ? WHERE id = ?",
                   CorePersistence::arguments(status, id));
    }
}

} // namespace Persistence
