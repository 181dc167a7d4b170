#pragma once

// Which master files should have left the disk with a deletion and are still
// there: a master's file goes only when every version it has is deleted.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace SourceIngestion {

struct CatalogDeletionCheck {
    struct VersionFile {
        std::string versionUuid;
        std::int64_t masterId = 0;
        // Absent when no location of the master is known.
        std::optional<std::string> path;
        // Every version row of the master, deleted or not.
        std::int64_t versionsCount = 0;
        friend bool operator==(const VersionFile&, const VersionFile&) = default;
    };

    // (version uuid, path) in input order; one entry per version of a
    // qualifying master. Calls fileExists only for records that qualify.
    static std::vector<std::pair<std::string, std::string>>
    filesStillOnDisk(const std::vector<VersionFile>& versions, const std::function<bool(const std::string&)>& fileExists);
};

} // namespace SourceIngestion
