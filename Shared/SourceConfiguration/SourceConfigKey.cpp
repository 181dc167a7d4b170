/*
 * Raises a configuration document one version at a time to a target version, applying the step
 * registered for a version where there is one. It also tells the keys that describe the source
 * itself from the rest.
 */
#include "Shared/SourceConfiguration/SourceConfigKey.h"

#include <algorithm>

#include "Shared/SourceConfiguration/SourceConfigPayload.h"

namespace Shared {

bool SourceConfigKey::isSourceSpecific(std::string_view key) {
    return key.starts_with("sync.") || key.starts_with("origin.");
}

std::vector<SourceConfigMigrationPtr>& SourceConfigMigrations::all() {
    static std::vector<SourceConfigMigrationPtr> migrations;
    return migrations;
}

std::pair<SourceConfigPayload, bool>
SourceConfigMigrationRunner::run(SourceConfigPayload payload,
                                 const std::vector<SourceConfigMigrationPtr>& migrations,
                                 std::int64_t targetVersion) {
    if (payload.schemaVersion >= targetVersion)
        return {std::move(payload), false};
    auto sorted = migrations;
    // Null entries go first because the sort and the search dereference each pointer.
    sorted.erase(std::remove(sorted.begin(), sorted.end(), nullptr), sorted.end());
    // Stability keeps the registration order among steps of one version, so the search finds the
    // first registered.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->fromVersion() < b->fromVersion(); });
    for (auto version = payload.schemaVersion; version < targetVersion; ++version) {
        auto step = std::find_if(sorted.begin(), sorted.end(),
                                 [&](const auto& m) { return m->fromVersion() == version; });
        if (step != sorted.end()) {
            auto values = payload.values();
            (*step)->migrate(values);
            payload = SourceConfigPayload(payload.schemaVersion, std::move(values));
        }
        // A version without a step still counts up: from 0 to 2 with a step only for 1, the values
        // pass 0 unchanged and are then migrated.
        payload.schemaVersion = version + 1;
    }
    return {std::move(payload), true};
}

} // namespace Shared
