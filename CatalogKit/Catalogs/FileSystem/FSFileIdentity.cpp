#include "CatalogKit/Catalogs/FileSystem/FSFileIdentity.h"

#include <array>

#include "Core/Scanner/URLResourceValues.h"
#include "Platform/Volumes/VolumeIdentity.h"

namespace CatalogKit {

bool nodeUuidsCanBeReused(std::string_view linuxFsType) {
    static constexpr std::array<std::string_view, 10> reusing{"ext2", "ext3",  "ext4", "xfs",  "btrfs",
                                                              "exfat", "msdos", "vfat", "f2fs", "fuseblk"};
    for (auto kind : reusing)
        if (linuxFsType == kind)
            return true;
    return false;
}

std::optional<std::string> fileSystemKind(const std::filesystem::path& path) {
    if (auto volume = Platform::VolumeIdentity::of(path))
        return volume->fsType;
    return std::nullopt;
}

std::optional<FSNodeIdentity> readNodeIdentity(const std::filesystem::path& path,
                                               const std::optional<std::string>& rootDevice) {
    using Key = Core::URLResourceKey;
    const auto values = Core::readResourceValues(
        path, {Key::isDirectory, Key::fileIdentifier, Key::fileResourceIdentifier, Key::creationDate,
               Key::contentModificationDate, Key::attributeModificationDate});
    if (!values)
        return std::nullopt;
    return nodeIdentity(*values, rootDevice);
}

std::optional<FSNodeIdentity> nodeIdentity(const Core::URLResourceValues& values,
                                           const std::optional<std::string>& rootDevice) {
    if (!values.fileIdentifier || !values.contentModificationDate)
        return std::nullopt;
    FSNodeIdentity identity;
    const auto& resource = values.fileResourceIdentifier.value_or("");
    identity.device = resource.substr(0, resource.find(':'));
    identity.nodeUuid = std::to_string(*values.fileIdentifier);
    if (rootDevice && !identity.device.empty() && identity.device != *rootDevice)
        identity.nodeUuid = identity.device + ":" + identity.nodeUuid;
    identity.contentModificationDate = *values.contentModificationDate;
    identity.creationDate = values.creationDate.value_or(identity.contentModificationDate);
    identity.attributeModificationDate = values.attributeModificationDate.value_or(identity.contentModificationDate);
    identity.isDirectory = values.isDirectory.value_or(false);
    return identity;
}

} // namespace CatalogKit
