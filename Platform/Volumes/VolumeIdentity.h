#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace Platform {

// Which volume a file lives on.
struct VolumeIdentity {
    std::uint32_t deviceMajor = 0; // statx stx_dev: the file system's device number
    std::uint32_t deviceMinor = 0;
    std::string mountPoint;
    std::string fsType;
    // The file system's UUID from its superblock (libblkid); none for volumes
    // without a block device or when the device cannot be read.
    std::optional<std::string> uuid;

    // "major:minor", as mountinfo writes it.
    std::string deviceID() const;
    // None when the path cannot be examined.
    static std::optional<VolumeIdentity> of(const std::filesystem::path& path);

    friend bool operator==(const VolumeIdentity&, const VolumeIdentity&) = default;
};

} // namespace Platform
