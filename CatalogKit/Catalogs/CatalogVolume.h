#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace CatalogKit {

// What the system tells about the volume of a file, all in one request.
struct VolumeResourceValues {
    std::optional<std::string> name;
    std::optional<std::string> uuid;
    std::optional<std::string> localizedName;
    std::optional<bool> isRootFileSystem;
    std::optional<std::string> identifier;
    std::optional<bool> isBrowsable;
    // The mount point: where this system mounts the volume.
    std::optional<std::filesystem::path> mountPoint;
};

// The status flags of a mounted volume.
struct VolumeStatusValues {
    std::optional<bool> isInternal;
    std::optional<bool> isReadOnly;
    std::optional<bool> isEjectable;
};

// The system's answers about volumes; tests give tables instead.
struct VolumeResources {
    // None when the file cannot be examined.
    std::function<std::optional<VolumeResourceValues>(const std::filesystem::path&)> values;
    std::function<std::optional<VolumeStatusValues>(const std::filesystem::path&)> status;
    // The mount points of this system, in mount-table order.
    std::function<std::vector<std::filesystem::path>()> mountedVolumes;
    // The device name behind a mount point ("nvme0n1p2"); its first six
    // characters group the volumes of one disk.
    std::function<std::optional<std::string>(const std::filesystem::path&)> deviceName;

    // The mount table, statx and libblkid of this machine.
    static const VolumeResources& system();
};

// The volume on which a catalog or a media file lies.
class CatalogVolume {
public:
    // The volume of the file or folder at `url`; none for a path that is not
    // absolute, or when nothing can be determined and `allowOffline` is false.
    static std::optional<CatalogVolume> make(const std::filesystem::path& url, bool allowOffline,
                                             const VolumeResources& resources = VolumeResources::system());
    // The volume of a mount point.
    static std::optional<CatalogVolume>
    makeWithVolumeURL(const std::optional<std::filesystem::path>& volumeURL,
                      const VolumeResources& resources = VolumeResources::system());
    static std::optional<CatalogVolume>
    makeWithPath(const std::string& path, const VolumeResources& resources = VolumeResources::system());
    // An empty record, for decoding.
    CatalogVolume() = default;
    // A volume known from elsewhere (a stored record, one just unmounted).
    CatalogVolume(const std::string& offlineUUID, const std::optional<std::string>& name,
                  const std::optional<std::string>& deviceName);
    CatalogVolume(std::filesystem::path volumeURL, std::string name, std::string localizedName,
                  std::string volumeUUID, bool isOnline, std::filesystem::path originalFileURL);

    // The root file system, once.
    static const CatalogVolume& rootVolume();
    static CatalogVolume rootVolume(const VolumeResources& resources);

    const std::filesystem::path& volumeURL() const { return volumeURL_; }
    const std::string& name() const { return name_; }
    const std::string& localizedName() const { return localizedName_; }
    const std::string& volumeUUID() const { return volumeUUID_; }
    bool isOnline() const { return isOnline_; }
    const std::filesystem::path& originalFileURL() const { return originalFileURL_; }

    bool contains(const std::filesystem::path& url,
                  const VolumeResources& resources = VolumeResources::system()) const;
    std::optional<std::string>
    statusDescription(const VolumeResources& resources = VolumeResources::system()) const;
    std::string normalizedOriginalPath() const;
    static std::string normalizedPath(const std::string& path,
                                      const VolumeResources& resources = VolumeResources::system());
    std::string description() const;

    // The lower-case hexadecimal MD5 of the text's UTF-8 bytes.
    static std::string substituteIdentifier(const std::string& pathText);

    // The same volume: the same mount point, else the same UUID.
    friend bool operator==(const CatalogVolume& a, const CatalogVolume& b) {
        return a.volumeURL_ == b.volumeURL_ || a.volumeUUID_ == b.volumeUUID_;
    }

private:
    std::filesystem::path volumeURL_;
    std::string name_;
    std::string localizedName_;
    std::string volumeUUID_;
    bool isOnline_ = false;
    std::filesystem::path originalFileURL_;
};

// Six keys, all required: "_volumeURL", "_name", "_localizedName",
// "_volumeUUID", "_isOnline", "_originalFileURL"; URLs as "file://" texts.
void to_json(nlohmann::json& j, const CatalogVolume& volume);
void from_json(const nlohmann::json& j, CatalogVolume& volume);

// A file path as its absolute "file://" URL text, and back.
std::string fileURLText(const std::filesystem::path& path);
std::optional<std::filesystem::path> pathOfFileURLText(const std::string& text);

} // namespace CatalogKit
