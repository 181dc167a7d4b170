/*
 * Finds out what kind of file system holds a path and how many parallel workers suit it. The path
 * is matched to a mount, the mount's Linux type is translated to a kind name, and that name is
 * matched to an enumerator. Volume statistics are read first, and without them no mount is looked
 * up.
 */
#include "Core/VolumeProbe/VolumeProbe.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <thread>

#include "Platform/Volumes/MountTable.h"
#include "Platform/Volumes/VolumeStatistics.h"

namespace Core {

namespace fs = std::filesystem;

namespace FilesystemKinds {

const char* rawValue(FilesystemKind kind) {
    // Indexed by enumerator value, so the order must match FilesystemKind.
    static constexpr std::array<const char*, 10> names{"apfs", "hfs",    "exfat", "msdos",  "smbfs",
                                                       "nfs",  "cd9660", "udf",   "webdav", "other"};
    return names[static_cast<std::size_t>(kind)];
}

FilesystemKind fromFsTypeName(const std::string& fsTypeName) {
    std::string lower = fsTypeName;
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Stops before index 9, which is the fallback other; a kind added to the enum needs this bound
    // moved too.
    for (int i = 0; i < 9; ++i) {
        auto kind = static_cast<FilesystemKind>(i);
        if (lower == rawValue(kind))
            return kind;
    }
    return FilesystemKind::other;
}

std::string fsTypeName(const std::string& linuxType) {
    static const std::map<std::string, std::string> names{
        {"vfat", "msdos"},
        {"msdos", "msdos"},
        {"fat", "msdos"},
        {"exfat", "exfat"},
        {"fuseblk.exfat", "exfat"},
        {"fuse.exfat", "exfat"},
        {"hfs", "hfs"},
        {"hfsplus", "hfs"},
        {"apfs", "apfs"},
        {"fuse.apfs", "apfs"},
        {"cifs", "smbfs"},
        {"smb3", "smbfs"},
        {"smbfs", "smbfs"},
        {"nfs", "nfs"},
        {"nfs4", "nfs"},
        {"iso9660", "cd9660"},
        {"udf", "udf"},
        {"davfs", "webdav"},
        {"fuse.davfs", "webdav"},
        {"davfs2", "webdav"},
    };
    auto it = names.find(linuxType);
    // Unlisted types pass through unchanged: "ext4" stays "ext4", which fromFsTypeName then maps
    // to other.
    return it == names.end() ? linuxType : it->second;
}

bool isNetwork(FilesystemKind kind) {
    return kind == FilesystemKind::smbfs || kind == FilesystemKind::nfs || kind == FilesystemKind::webdav;
}

bool isFATFamily(FilesystemKind kind) {
    return kind == FilesystemKind::exfat || kind == FilesystemKind::msdos;
}

int recommendedParallelism(FilesystemKind kind, int activeCores) {
    switch (kind) {
    case FilesystemKind::smbfs:
    case FilesystemKind::nfs:
    case FilesystemKind::cd9660:
    case FilesystemKind::udf:
    case FilesystemKind::webdav:
        return 1;
    case FilesystemKind::apfs:
    case FilesystemKind::hfs:
    case FilesystemKind::exfat:
    case FilesystemKind::msdos:
        // One core still gives 2 workers, 6 cores give 6, and 16 cores are held to 8.
        return std::clamp(activeCores, 2, 8);
    case FilesystemKind::other:
        return 2;
    }
    return 2;
}

int recommendedParallelism(FilesystemKind kind) {
    return recommendedParallelism(kind, VolumeProbe::activeProcessorCount());
}

} // namespace FilesystemKinds

namespace VolumeProbe {

std::optional<MountEntry> mountFor(const fs::path& url) {
    return Platform::MountTable::mountFor(Platform::MountTable::realPath(url).string(),
                                          Platform::MountTable::current());
}

int activeProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this process may run on, which can be fewer than the machine has. The
    // fallback may report 0 when the number is unknown, hence the minimum of 1.
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<VolumeFilesystem> filesystem(const fs::path& url) {
    if (url.empty())
        return std::nullopt;
    // No statistics means no answer, whereas readable statistics without a matching mount give
    // other and not local.
    if (!Platform::VolumeStatistics::of(url))
        return std::nullopt;
    auto mount = mountFor(url);
    if (!mount)
        return VolumeFilesystem{FilesystemKind::other, false};
    VolumeFilesystem result;
    result.kind = FilesystemKinds::fromFsTypeName(FilesystemKinds::fsTypeName(mount->fsType));
    // Locality comes from the mount entry, not from the kind, so it does not depend on the type
    // being a known one.
    result.isLocal = !mount->isNetwork();
    return result;
}

VolumeContext context(const fs::path& url) {
    VolumeContext ctx;
    auto statistics = Platform::VolumeStatistics::of(url);
    // The defaults stand here: kind other, 2 workers, not a root, and no used size.
    if (!statistics)
        return ctx;
    ctx.volumeBytesUsed = statistics->usedBytes();
    auto mount = mountFor(url);
    ctx.filesystemKind = mount ? FilesystemKinds::fromFsTypeName(FilesystemKinds::fsTypeName(mount->fsType))
                               : FilesystemKind::other;
    // Both sides go through realPath so that different spellings of one folder can compare equal.
    ctx.isVolumeRoot =
        mount && Platform::MountTable::realPath(url) == Platform::MountTable::realPath(mount->mountPoint);
    ctx.recommendedParallelism = FilesystemKinds::recommendedParallelism(ctx.filesystemKind);
    return ctx;
}

} // namespace VolumeProbe

} // namespace Core
