#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace Shared {

// Free bytes of the volume holding a file or folder.
struct VolumeFreeSpace {
    // Bytes the system would make available for important writes; Linux has
    // no purgeable space, so this is what the superuser could still write
    // (free blocks), none when statfs fails.
    static std::optional<std::int64_t> availableCapacityForImportantUsage(const std::filesystem::path& url);
    // Block size × blocks available to unprivileged users.
    static std::optional<std::int64_t> statfsFreeBytes(const std::filesystem::path& url);
    static std::optional<std::int64_t> freeBytes(const std::filesystem::path& url);
    // The larger of the two answers.
    static std::optional<std::int64_t> larger(std::optional<std::int64_t> important,
                                              std::optional<std::int64_t> statfs);
};

} // namespace Shared
