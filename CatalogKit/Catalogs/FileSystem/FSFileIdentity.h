#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.h"

namespace Core {
struct URLResourceValues;
} // namespace Core

namespace CatalogKit {

// Whether a Linux file system kind hands the inode of a deleted item to a new
// one, so an identity needs its creation date to be trusted.
bool nodeUuidsCanBeReused(std::string_view linuxFsType);
// The kind of the file system holding `path` ("ext4", "vfat", "fuse.sshfs"...).
std::optional<std::string> fileSystemKind(const std::filesystem::path& path);

// The identity and dates of one item as an integrity record keeps them.
struct FSNodeIdentity {
    // The inode in decimal; "device:inode" for an item on another device
    // than the catalog root (a nested mount), so two devices never collide.
    std::string nodeUuid;
    std::string device;
    // Birth time where the file system gives one, else the modification date.
    Platform::Date creationDate;
    // The status-change time (ctime).
    Platform::Date attributeModificationDate;
    Platform::Date contentModificationDate;
    bool isDirectory = false;
};

// None only when the item cannot be examined at all; a missing birth time is
// never a reason to skip a file.
std::optional<FSNodeIdentity> readNodeIdentity(const std::filesystem::path& path,
                                               const std::optional<std::string>& rootDevice = std::nullopt);

// The same from values a walk already read (inode, resource identifier and
// content-modification date needed); none when they are missing.
std::optional<FSNodeIdentity> nodeIdentity(const Core::URLResourceValues& values,
                                           const std::optional<std::string>& rootDevice = std::nullopt);

} // namespace CatalogKit
