/*
 * Finds master files that outlived their deletion: one pass counts the input rows per master, a
 * second reports rows whose count reaches versionsCount and whose path passes fileExists.
 */
#include "SourceIngestion/CatalogDeletion/CatalogDeletionCheck.h"

#include <map>

namespace SourceIngestion {

std::vector<std::pair<std::string, std::string>>
CatalogDeletionCheck::filesStillOnDisk(const std::vector<VersionFile>& versions,
                                       const std::function<bool(const std::string&)>& fileExists) {
    // Rows without a path count too. With two rows and versionsCount 3, both are skipped.
    std::map<std::int64_t, std::int64_t> groupSize;
    for (const auto& version : versions)
        ++groupSize[version.masterId];
    std::vector<std::pair<std::string, std::string>> still;
    for (const auto& version : versions) {
        if (!version.path)
            continue;
        // Some version of the master is not deleted: its file stays.
        if (groupSize[version.masterId] < version.versionsCount)
            continue;
        if (fileExists(*version.path))
            still.emplace_back(version.versionUuid, *version.path);
    }
    return still;
}

} // namespace SourceIngestion
