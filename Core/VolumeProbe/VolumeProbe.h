#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Volumes/MountTable.h"

namespace Core {

enum class FilesystemKind { apfs, hfs, exfat, msdos, smbfs, nfs, cd9660, udf, webdav, other };

namespace FilesystemKinds {
const char* rawValue(FilesystemKind kind);
// Lower-cased exact match against the first nine raw values; anything else is other.
FilesystemKind fromFsTypeName(const std::string& fsTypeName);
// The kind name a Linux file-system type stands for ("vfat" is msdos, "cifs" smbfs, ...).
std::string fsTypeName(const std::string& linuxType);
bool isNetwork(FilesystemKind kind);
bool isFATFamily(FilesystemKind kind);
// Uses the processor cores currently active for this process.
int recommendedParallelism(FilesystemKind kind);
int recommendedParallelism(FilesystemKind kind, int activeCores);
} // namespace FilesystemKinds

struct VolumeFilesystem {
    FilesystemKind kind = FilesystemKind::other;
    bool isLocal = false;
    bool isLocalFAT() const { return isLocal && FilesystemKinds::isFATFamily(kind); }
    friend bool operator==(const VolumeFilesystem&, const VolumeFilesystem&) = default;
};

struct VolumeContext {
    FilesystemKind filesystemKind = FilesystemKind::other;
    int recommendedParallelism = 2;
    bool isVolumeRoot = false;
    std::optional<std::uint64_t> volumeBytesUsed;
};

// One mount as the kernel lists it.
using MountEntry = Platform::MountEntry;

namespace VolumeProbe {
std::optional<VolumeFilesystem> filesystem(const std::filesystem::path& url);
VolumeContext context(const std::filesystem::path& url);
// The mount that holds the path (longest mount point that prefixes its real path).
std::optional<MountEntry> mountFor(const std::filesystem::path& url);
int activeProcessorCount();
} // namespace VolumeProbe

} // namespace Core
