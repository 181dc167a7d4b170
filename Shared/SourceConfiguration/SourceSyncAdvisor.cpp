/*
 * Decides whether a source's sync mode is too eager for the volume it lives on. A path is resolved
 * to its mount, the mount is reduced to a few optional facts, the facts to a volume kind, and the
 * kind is weighed against the mode and delay. A caller can supply its own reader in place of the
 * system one. A volume that cannot be examined ends as the unknown kind, which yields no advisory.
 */
#include "Shared/SourceConfiguration/SourceSyncAdvisor.h"

#include <string>

#include "Platform/Volumes/BlockDevice.h"
#include "Platform/Volumes/MountTable.h"

namespace Shared::SourceSyncAdvisor {

namespace fs = std::filesystem;

std::optional<VolumeFacts> systemVolumeFacts(const fs::path& url) {
    std::error_code ec;
    // Symbolic links are followed, so a link is judged by the volume of its target; a path that
    // does not exist fails here and gives no facts.
    auto real = fs::canonical(url, ec);
    if (ec)
        return std::nullopt;
    auto best = Platform::MountTable::mountFor(real.string(), Platform::MountTable::current());
    if (!best)
        return std::nullopt;

    VolumeFacts facts;
    if (best->isNetwork()) {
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
    // Without a device entry only isLocal is set, and volumeKind then answers externalDisk because
    // an unknown internal flag counts as not internal.
    auto device = Platform::BlockDevice::forSource(best->source);
    if (!device)
        return facts; // internal flag unknown
    facts.isRemovable = device->removable.value_or(false);
    facts.isInternal = !device->onUSB && !*facts.isRemovable;
    facts.isEjectable = device->onUSB;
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
        facts.reset(); // a volume that cannot be examined counts as unknown
    }
    return facts ? volumeKind(*facts) : SyncVolumeKind::unknown;
}

std::optional<SyncModeAdvisory> advisory(SyncVolumeKind volumeKind, SourceSyncMode mode,
                                         SourceSyncAutoDelay autoDelay) {
    bool eager = mode == SourceSyncMode::realtime;
    switch (volumeKind) {
    case SyncVolumeKind::externalDisk:
        // The comparison is strict: on an external disk min1 (60 < 300) warns and min5 (300 < 300)
        // does not, while on a network volume min5 (300 < 1800) still warns.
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
