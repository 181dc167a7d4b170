#include "Platform/Volumes/VolumeStatistics.h"

#include <sys/statfs.h>

namespace Platform {

std::optional<VolumeStatistics> VolumeStatistics::of(const std::filesystem::path& path) {
    struct statfs record {};
    if (path.empty() || ::statfs(path.c_str(), &record) != 0)
        return std::nullopt;
    VolumeStatistics statistics;
    statistics.fileSystemType = static_cast<std::int64_t>(record.f_type);
    statistics.blockSize = static_cast<std::uint64_t>(record.f_bsize);
    statistics.fragmentSize = static_cast<std::uint64_t>(record.f_frsize);
    statistics.totalBlocks = static_cast<std::uint64_t>(record.f_blocks);
    statistics.freeBlocks = static_cast<std::uint64_t>(record.f_bfree);
    statistics.availableBlocks = static_cast<std::uint64_t>(record.f_bavail);
    return statistics;
}

} // namespace Platform
