#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "Shared/SourceConfiguration/SourceSyncSettings.h"

namespace Shared {

enum class SyncVolumeKind { internalDisk, externalDisk, network, unknown };
enum class SyncModeAdvisory { hardDrive, network };

// What the source screens warn about: synchronising a slow volume too eagerly.
namespace SourceSyncAdvisor {

inline constexpr double recommendedHardDriveDelay = 300;
inline constexpr double recommendedNetworkDelay = 1800;

// The volume facts classification uses; each may be unknown.
struct VolumeFacts {
    std::optional<bool> isLocal;
    std::optional<bool> isInternal;
    std::optional<bool> isRemovable;
    std::optional<bool> isEjectable;
};

// Reads the facts of the volume holding a path; none when it cannot be queried.
using VolumeFactsReader = std::function<std::optional<VolumeFacts>(const std::filesystem::path&)>;
// From statfs, /proc/self/mountinfo and /sys/block.
std::optional<VolumeFacts> systemVolumeFacts(const std::filesystem::path& url);

SyncVolumeKind volumeKind(const VolumeFacts& facts);
SyncVolumeKind volumeKind(const std::filesystem::path& url,
                          const VolumeFactsReader& reader = systemVolumeFacts);

std::optional<SyncModeAdvisory> advisory(SyncVolumeKind volumeKind, SourceSyncMode mode,
                                         SourceSyncAutoDelay autoDelay);

} // namespace SourceSyncAdvisor

} // namespace Shared
