#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "Platform/Volumes/BlockDevice.h"
#include "Platform/Volumes/MountTable.h"
#include "Platform/Volumes/VolumeIdentity.h"

namespace CatalogKit {
namespace fs = std::filesystem;

namespace {

std::optional<Platform::MountEntry> mountOf(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec))
        return std::nullopt;
    return Platform::MountTable::mountFor(Platform::MountTable::realPath(path).string(),
                                          Platform::MountTable::current());
}

// Every mount of this system can be browsed: none hides behind another.
std::optional<VolumeResourceValues> systemValues(const fs::path& path) {
    auto mount = mountOf(path);
    if (!mount)
        return std::nullopt;
    VolumeResourceValues values;
    const fs::path mountPoint = mount->mountPoint;
    values.mountPoint = mountPoint;
    values.isRootFileSystem = mount->mountPoint == "/";
    values.name = mount->mountPoint == "/" ? std::string("/") : mountPoint.filename().string();
    values.isBrowsable = true;
    if (auto identity = Platform::VolumeIdentity::of(path)) {
        values.uuid = identity->uuid;
        values.identifier = identity->deviceID();
    }
    return values;
}

std::optional<VolumeStatusValues> systemStatus(const fs::path& path) {
    auto mount = mountOf(path);
    if (!mount)
        return std::nullopt;
    VolumeStatusValues status;
    if (mount->isNetwork()) {
        status.isInternal = false;
        return status;
    }
    if (auto device = Platform::BlockDevice::forSource(mount->source)) {
        const bool ejectable = device->removable.value_or(false) || device->onUSB;
        status.isInternal = !ejectable;
        status.isEjectable = ejectable;
    }
    return status;
}

std::vector<fs::path> systemMountedVolumes() {
    std::vector<fs::path> points;
    for (const auto& mount : Platform::MountTable::current())
        points.emplace_back(mount.mountPoint);
    return points;
}

std::optional<std::string> systemDeviceName(const fs::path& mountPoint) {
    auto mount = Platform::MountTable::mountAt(mountPoint.string(), Platform::MountTable::current());
    if (!mount || mount->source.rfind("/dev/", 0) != 0)
        return std::nullopt;
    return fs::path(mount->source).filename().string();
}

} // namespace

const VolumeResources& VolumeResources::system() {
    static const VolumeResources resources{systemValues, systemStatus, systemMountedVolumes,
                                           systemDeviceName};
    return resources;
}

} // namespace CatalogKit
