#include "Shared/SourceConfiguration/SourceSyncAdvisor.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "Shared/Utils/StorageClassification.h"

namespace Shared::SourceSyncAdvisor {
namespace {

namespace fs = std::filesystem;

bool isUnder(const std::string& mount, const std::string& path) {
    if (mount == "/")
        return true;
    return path == mount || (path.starts_with(mount) && path[mount.size()] == '/');
}

std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

bool isNetworkFileSystem(const std::string& type) {
    static const std::set<std::string> network = {
        "nfs",       "nfs4",           "cifs",       "smb3",  "smbfs", "afs",
        "9p",        "ceph",           "fuse.sshfs", "sshfs", "davfs", "fuse.davfs2",
        "glusterfs", "fuse.glusterfs", "lustre",     "ncpfs"};
    return network.count(type) != 0;
}

} // namespace

std::optional<VolumeFacts> systemVolumeFacts(const fs::path& url) {
    std::error_code ec;
    auto real = fs::canonical(url, ec);
    if (ec)
        return std::nullopt;
    std::ifstream in("/proc/self/mountinfo");
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    std::optional<MountEntry> best;
    for (auto& entry : parseMountInfo(text.str()))
        if (isUnder(entry.mountPoint, real.string()) &&
            (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = entry;
    if (!best)
        return std::nullopt;

    VolumeFacts facts;
    if (isNetworkFileSystem(best->fsType) || best->source.starts_with("//")) {
        facts.isLocal = false;
        return facts;
    }
    facts.isLocal = true;
    if (!best->source.starts_with("/dev/") || best->source.starts_with("/dev/mapper/")) {
        // Memory-backed, overlay and mapped volumes belong to the machine.
        facts.isInternal = true;
        facts.isRemovable = false;
        facts.isEjectable = false;
        return facts;
    }
    auto name = fs::path(best->source).filename().string();
    auto device = fs::path("/sys/class/block") / name;
    if (!fs::exists(device, ec))
        return facts; // internal flag unknown
    auto disk = fs::canonical(device, ec);
    if (ec)
        return facts;
    if (fs::exists(disk / "partition", ec))
        disk = disk.parent_path();
    auto removable = firstLine(disk / "removable");
    facts.isRemovable = removable && *removable == "1";
    bool onUSB = disk.string().find("/usb") != std::string::npos;
    facts.isInternal = !onUSB && !*facts.isRemovable;
    facts.isEjectable = onUSB;
    return facts;
}

SyncVolumeKind volumeKind(const VolumeFacts& facts) {
    if (facts.isLocal && !*facts.isLocal)
        return SyncVolumeKind::network;
    if (facts.isRemovable.value_or(false))
        return SyncVolumeKind::externalDisk;
    if (!facts.isInternal.value_or(false))
        return SyncVolumeKind::externalDisk;
    if (facts.isEjectable.value_or(false))
        return SyncVolumeKind::externalDisk;
    return SyncVolumeKind::internalDisk;
}

SyncVolumeKind volumeKind(const fs::path& url, const VolumeFactsReader& reader) {
    std::optional<VolumeFacts> facts;
    try {
        facts = reader ? reader(url) : systemVolumeFacts(url);
    } catch (...) {
        facts.reset();
    }
    return facts ? volumeKind(*facts) : SyncVolumeKind::unknown;
}

std::optional<SyncModeAdvisory> advisory(SyncVolumeKind volumeKind, SourceSyncMode mode,
                                         SourceSyncAutoDelay autoDelay) {
    bool eager = mode == SourceSyncMode::realtime;
    switch (volumeKind) {
    case SyncVolumeKind::externalDisk:
        if (mode == SourceSyncMode::auto_)
            eager = seconds(autoDelay) < recommendedHardDriveDelay;
        return eager ? std::optional(SyncModeAdvisory::hardDrive) : std::nullopt;
    case SyncVolumeKind::network:
        if (mode == SourceSyncMode::auto_)
            eager = seconds(autoDelay) < recommendedNetworkDelay;
        return eager ? std::optional(SyncModeAdvisory::network) : std::nullopt;
    case SyncVolumeKind::internalDisk:
    case SyncVolumeKind::unknown:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace Shared::SourceSyncAdvisor
