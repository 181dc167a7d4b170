/*
 * Takes a snapshot of a volume's block counts through statfs. Both entry points share one
 * conversion and differ only in how they report failure: an empty result or an exception.
 */
#include "Platform/Volumes/VolumeStatistics.h"

#include <sys/statfs.h>

#include <cerrno>
#include <system_error>

namespace Platform {

namespace {

VolumeStatistics fromRecord(const struct statfs& record) {
    VolumeStatistics statistics;
    statistics.fileSystemType = static_cast<std::int64_t>(record.f_type);
    statistics.blockSize = static_cast<std::uint64_t>(record.f_bsize);
    statistics.fragmentSize = static_cast<std::uint64_t>(record.f_frsize);
    // Counts stay in blocks and become bytes only through countingUnit(). With 1000 total, 400
    // free and a unit of 4096, usedBytes() gives 600 * 4096 = 2457600.
    statistics.totalBlocks = static_cast<std::uint64_t>(record.f_blocks);
    statistics.freeBlocks = static_cast<std::uint64_t>(record.f_bfree);
    statistics.availableBlocks = static_cast<std::uint64_t>(record.f_bavail);
    return statistics;
}

} // namespace

std::optional<VolumeStatistics> VolumeStatistics::of(const std::filesystem::path& path) {
    struct statfs record {};
    if (path.empty() || ::statfs(path.c_str(), &record) != 0)
        return std::nullopt;
    return fromRecord(record);
}

VolumeStatistics VolumeStatistics::required(const std::filesystem::path& path) {
    struct statfs record {};
    // An empty path needs no check of its own, because statfs rejects it with an error that is
    // then thrown.
    if (::statfs(path.c_str(), &record) != 0)
        throw std::system_error(errno, std::generic_category(), path.string());
    return fromRecord(record);
}

} // namespace Platform
