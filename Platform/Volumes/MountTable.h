#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// One line of /proc/self/mountinfo, escapes decoded.
struct MountEntry {
    std::string mountPoint;
    std::string fsType;
    std::string source;

    // A share of another machine: a network file-system type, or a "//host/share" source.
    bool isNetwork() const;
    friend bool operator==(const MountEntry&, const MountEntry&) = default;
};

namespace MountTable {

// Parses mountinfo text; lines that are not mount lines are skipped.
std::vector<MountEntry> parse(std::string_view mountinfoText);
// The mounts of this process, read from <root>/proc/self/mountinfo (tests give
// a fake root); empty when the file cannot be read.
std::vector<MountEntry> current(const std::filesystem::path& root = "/");

// The mount holding an absolute, normalised path: the longest mount point that
// is a prefix of whole components. Of equal ones the last listed wins, since a
// later mount over the same point hides the earlier.
std::optional<MountEntry> mountFor(const std::string& realPath, const std::vector<MountEntry>& mounts);
// The last mount listed at exactly this mount point.
std::optional<MountEntry> mountAt(const std::string& mountPoint, const std::vector<MountEntry>& mounts);

// The real path of a file (symbolic links resolved, no trailing slash); the
// normalised absolute path where it does not exist.
std::filesystem::path realPath(const std::filesystem::path& path);

} // namespace MountTable

} // namespace Platform
