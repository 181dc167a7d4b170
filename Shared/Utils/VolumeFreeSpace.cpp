#include "Shared/Utils/VolumeFreeSpace.h"

#include <sys/statfs.h>

namespace Shared {

std::optional<std::int64_t>
VolumeFreeSpace::availableCapacityForImportantUsage(const std::filesystem::path& url) {
    struct statfs info;
    if (::statfs(url.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(info.f_bsize) * static_cast<std::int64_t>(info.f_bfree);
}

std::optional<std::int64_t> VolumeFreeSpace::statfsFreeBytes(const std::filesystem::path& url) {
    struct statfs info;
    if (::statfs(url.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(info.f_bsize) * static_cast<std::int64_t>(info.f_bavail);
}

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
