#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace Platform {

// statfs of the volume holding a path.
struct VolumeStatistics {
    std::int64_t fileSystemType = 0; // f_type magic
    std::uint64_t blockSize = 0;     // f_bsize
    std::uint64_t fragmentSize = 0;  // f_frsize, the unit of the block counts
    std::uint64_t totalBlocks = 0;
    std::uint64_t freeBlocks = 0;      // free for the superuser
    std::uint64_t availableBlocks = 0; // free for everyone else

    // None when statfs fails (no such file, no permission).
    static std::optional<VolumeStatistics> of(const std::filesystem::path& path);
    // The same, throwing statfs's error as std::system_error.
    static VolumeStatistics required(const std::filesystem::path& path);

    // Block counts are in fragments; old file systems leave f_frsize zero.
    std::uint64_t countingUnit() const { return fragmentSize ? fragmentSize : blockSize; }
    std::uint64_t usedBytes() const { return (totalBlocks - freeBlocks) * countingUnit(); }
};

} // namespace Platform
