/*
 * Holds the process-wide indexing databases and uses them to choose and record the visual search
 * encoder. Setter and getter take the same mutex, and the getter returns a copy, so the encoder
 * functions work on their own optional after the lock is released.
 */
#include <exception>
#include <mutex>

#include "Shared/Config/AppConfig.h"
#include "Shared/Config/RootFolder.h"

namespace Shared {
namespace {
std::mutex& databasesMutex() {
    static std::mutex m;
    return m;
}
std::optional<IndexingDatabases>& databasesSlot() {
    static std::optional<IndexingDatabases> slot;
    return slot;
}
} // namespace

std::optional<IndexingDatabases> AppConfig::indexingDatabases() {
    std::lock_guard lock(databasesMutex());
    return databasesSlot();
}

void AppConfig::setIndexingDatabases(std::optional<IndexingDatabases> databases) {
    std::lock_guard lock(databasesMutex());
    databasesSlot() = std::move(databases);
}

VisualSearchEncoder AppConfig::visualSearchEncoder() {
    std::optional<std::filesystem::path> path;
    try {
        path = DataLocations(defaults(), DataLocations::userPicturesFolder()).searchIndexURL();
    } catch (const std::exception&) {
        // No usable root folder: decide without a path.
    }
    // Shared:: is needed because the member of the same name hides the free function.
    return Shared::visualSearchEncoder(path, indexingDatabases());
}

void AppConfig::recordVisualSearchEncoder(VisualSearchEncoder encoder) {
    auto databases = indexingDatabases();
    // Without databases, or without app in them, nothing is recorded and the caller is not told.
    if (!databases || !databases->app)
        return;
    Shared::recordVisualSearchEncoder(encoder, *databases->app);
}

} // namespace Shared
