/*
 * Answers how many bytes can still be written on the volume holding a path. Two figures are
 * computed from the volume statistics, each block size times a block count, and freeBytes reports
 * the larger. The statistics are read anew for each figure, and a failed read gives an empty
 * optional, which stays distinct from a full volume's 0.
 */
#include "Shared/Utils/VolumeFreeSpace.h"

#include "Platform/Volumes/VolumeStatistics.h"

namespace Shared {

std::optional<std::int64_t>
VolumeFreeSpace::availableCapacityForImportantUsage(const std::filesystem::path& url) {
    auto statistics = Platform::VolumeStatistics::of(url);
    if (!statistics)
        return std::nullopt;
    return static_cast<std::int64_t>(statistics->blockSize * statistics->freeBlocks);
}

std::optional<std::int64_t> VolumeFreeSpace::statfsFreeBytes(const std::filesystem::path& url) {
    auto statistics = Platform::VolumeStatistics::of(url);
    if (!statistics)
        return std::nullopt;
    return static_cast<std::int64_t>(statistics->blockSize * statistics->availableBlocks);
}

// A known figure wins over an empty one: empty and 5 give 5, 7 and 5 give 7. The result is empty
// only when both inputs are.
std::optional<std::int64_t> VolumeFreeSpace::larger(std::optional<std::int64_t> a,
                                                    std::optional<std::int64_t> b) {
    if (!a)
        return b;
    if (b && *a < *b)
        return b;
    return a;
}

std::optional<std::int64_t> VolumeFreeSpace::freeBytes(const std::filesystem::path& url) {
    auto a = availableCapacityForImportantUsage(url);
    auto b = statfsFreeBytes(url);
    return larger(a, b);
}

} // namespace Shared
