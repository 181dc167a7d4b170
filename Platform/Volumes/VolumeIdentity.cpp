/*
 * Identifies the volume of a path from three sources: statx gives the device number, the mount
 * table the mount point and type, and libblkid the UUID. Only a failing statx makes the whole
 * answer empty; without a matching mount the other fields simply stay at their defaults.
 */
#include "Platform/Volumes/VolumeIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <blkid/blkid.h>

#include <memory>

#include "Platform/Volumes/MountTable.h"

namespace Platform {
namespace {

std::optional<std::string> fileSystemUUID(const std::string& source) {
    if (!source.starts_with("/dev/"))
        return std::nullopt;
    // The probe is freed on every way out of the function.
    std::unique_ptr<std::remove_pointer_t<blkid_probe>, decltype(&blkid_free_probe)> probe(
        blkid_new_probe_from_filename(source.c_str()), &blkid_free_probe);
    if (!probe)
        return std::nullopt;
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID);
    // Any result but 0 means no usable answer: nothing recognised, conflicting signatures or a
    // read error.
    if (blkid_do_safeprobe(probe.get()) != 0)
        return std::nullopt;
    const char* value = nullptr;
    if (blkid_probe_lookup_value(probe.get(), "UUID", &value, nullptr) != 0 || !value)
        return std::nullopt;
    // The value belongs to the probe, so it is copied before the probe is freed.
    return std::string(value);
}

} // namespace

std::string VolumeIdentity::deviceID() const {
    return std::to_string(deviceMajor) + ":" + std::to_string(deviceMinor);
}

std::optional<VolumeIdentity> VolumeIdentity::of(const std::filesystem::path& path) {
    struct statx record {};
    // With no flags statx follows symbolic links, which matches the resolved path used for the
    // mount lookup below.
    if (path.empty() || ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &record) != 0)
        return std::nullopt;
    VolumeIdentity identity;
    identity.deviceMajor = record.stx_dev_major;
    identity.deviceMinor = record.stx_dev_minor;
    if (auto mount = MountTable::mountFor(MountTable::realPath(path).string(), MountTable::current())) {
        identity.mountPoint = mount->mountPoint;
        identity.fsType = mount->fsType;
        identity.uuid = fileSystemUUID(mount->source);
    }
    return identity;
}

} // namespace Platform
