#include "CatalogKit/Catalogs/CatalogVolume.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Foundation/Data.h"

namespace CatalogKit {
namespace fs = std::filesystem;

namespace {

// The components of an absolute path after its leading "/".
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        auto slash = path.find('/', start);
        auto end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Where this system mounts removable and other volumes, with how many
// components make up a mount point below each: /Volumes/Card, /mnt/Card,
// /media/<user>/Card, /run/media/<user>/Card.
struct VolumesRoot {
    std::vector<std::string> prefix;
    std::size_t depth;
};
const std::vector<VolumesRoot>& volumesRoots() {
    static const std::vector<VolumesRoot> roots{
        {{"Volumes"}, 2}, {{"mnt"}, 2}, {{"media"}, 3}, {{"run", "media"}, 4}};
    return roots;
}

struct Placement {
    enum class Kind { elsewhere, tooShort, underRoot } kind = Kind::elsewhere;
    fs::path mountPoint; // for underRoot
    std::string volumeName;
};

// Whether a path lies in a folder of mounted volumes, and the mount point it
// would have there.
Placement placementOf(const std::string& path) {
    auto parts = components(path);
    for (const auto& root : volumesRoots()) {
        if (parts.size() < root.prefix.size() ||
            !std::equal(root.prefix.begin(), root.prefix.end(), parts.begin()))
            continue;
        if (parts.size() < root.depth)
            return {Placement::Kind::tooShort, {}, {}};
        std::string mount;
        for (std::size_t i = 0; i < root.depth; ++i)
            mount += "/" + parts[i];
        return {Placement::Kind::underRoot, mount, parts[root.depth - 1]};
    }
    return {};
}

// A hidden volume stands for the browsable one that shares its disk.
std::optional<VolumeResourceValues> browsableValues(std::optional<VolumeResourceValues> values,
                                                    const VolumeResources& resources) {
    if (!values || values->isBrowsable.value_or(true))
        return values;
    if (!values->name || !values->mountPoint || !resources.mountedVolumes || !resources.deviceName)
        return values;
    const auto mounted = resources.mountedVolumes();
    if (std::find(mounted.begin(), mounted.end(), *values->mountPoint) == mounted.end())
        return values;
    const auto disk = resources.deviceName(*values->mountPoint);
    if (!disk)
        return values;
    for (const auto& candidate : mounted) {
        const auto other = resources.deviceName(candidate);
        if (!other || *other == *disk || disk->size() < 6 || other->size() < 6 ||
            other->compare(0, 6, *disk, 0, 6) != 0)
            continue;
        const auto candidateValues = resources.values(candidate);
        if (!candidateValues || candidateValues->isBrowsable.value_or(true))
            return resources.values(candidate);
    }
    return std::nullopt;
}

std::string hex(const unsigned char* bytes, unsigned length) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xf];
    }
    return text;
}

bool unreservedInPath(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/' || c == '!' || c == '$' || c == '&' || c == '\'' ||
           c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' ||
           c == '@';
}

} // namespace

CatalogVolume::CatalogVolume(fs::path volumeURL, std::string name, std::string localizedName,
                             std::string volumeUUID, bool isOnline, fs::path originalFileURL)
    : volumeURL_(std::move(volumeURL)), name_(std::move(name)), localizedName_(std::move(localizedName)),
      volumeUUID_(std::move(volumeUUID)), isOnline_(isOnline), originalFileURL_(std::move(originalFileURL)) {}

CatalogVolume::CatalogVolume(const std::string& offlineUUID, const std::optional<std::string>& name,
                             const std::optional<std::string>& deviceName)
    : volumeURL_("/"), name_("NoName"), localizedName_("NoName"), volumeUUID_(offlineUUID), isOnline_(true),
      originalFileURL_("/") {
    if (name) {
        name_ = localizedName_ = *name;
        volumeURL_ = (deviceName && deviceName->find("disk0") != std::string::npos)
                         ? fs::path("/")
                         : fs::path("/Volumes/" + *name);
    }
}

std::string CatalogVolume::substituteIdentifier(const std::string& pathText) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(pathText.data(), pathText.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    return hex(digest, length);
}

std::optional<CatalogVolume> CatalogVolume::make(const fs::path& url, bool allowOffline,
                                                 const VolumeResources& resources) {
    if (!url.is_absolute())
        return std::nullopt;
    auto values = browsableValues(resources.values ? resources.values(url) : std::nullopt, resources);
    if (values && values->name) {
        const auto& name = *values->name;
        const fs::path mountPoint = values->mountPoint.value_or(fs::path("/Volumes/" + name));
        const bool isRoot = values->isRootFileSystem.value_or(false);
        return CatalogVolume(isRoot ? fs::path("/") : mountPoint, name, values->localizedName.value_or(name),
                             values->uuid.value_or(substituteIdentifier(mountPoint.string())), true, url);
    }
    if (!allowOffline)
        return std::nullopt;
    const auto placement = placementOf(url.string());
    if (placement.kind == Placement::Kind::tooShort)
        return std::nullopt;
    const bool under = placement.kind == Placement::Kind::underRoot;
    const std::string name = under ? placement.volumeName : "/";
    const fs::path candidate = under ? placement.mountPoint : fs::path("/");
    auto candidateValues = resources.values ? resources.values(candidate) : std::nullopt;
    if (candidateValues && candidateValues->name) {
        const auto& found = *candidateValues->name;
        const bool isRoot = candidateValues->isRootFileSystem.value_or(false);
        return CatalogVolume(isRoot ? fs::path("/") : candidateValues->mountPoint.value_or(candidate), found,
                             candidateValues->localizedName.value_or(found),
                             candidateValues->uuid.value_or(substituteIdentifier(candidate.string())), true,
                             url);
    }
    return CatalogVolume(candidate, name, name, substituteIdentifier(candidate.string()), false, url);
}

std::optional<CatalogVolume> CatalogVolume::makeWithVolumeURL(const std::optional<fs::path>& volumeURL,
                                                              const VolumeResources& resources) {
    if (!volumeURL || !volumeURL->is_absolute())
        return std::nullopt;
    if (auto volume = make(*volumeURL, false, resources))
        return volume;
    const auto path = volumeURL->string();
    if (components(path).empty())
        return std::nullopt;
    const auto placement = placementOf(path);
    switch (placement.kind) {
    case Placement::Kind::tooShort:
        return std::nullopt;
    case Placement::Kind::underRoot:
        if (placement.volumeName.find("@snap-") != std::string::npos)
            return std::nullopt;
        return make(placement.mountPoint, true, resources);
    case Placement::Kind::elsewhere:
        break;
    }
    return rootVolume(resources);
}

std::optional<CatalogVolume> CatalogVolume::makeWithPath(const std::string& path,
                                                         const VolumeResources& resources) {
    if (path.empty())
        return std::nullopt;
    return makeWithVolumeURL(fs::path(path), resources);
}

CatalogVolume CatalogVolume::rootVolume(const VolumeResources& resources) {
    if (auto volume = make("/", false, resources))
        return *volume;
    return CatalogVolume("/", "NoName", "NoName", substituteIdentifier("NoName"), true, "/");
}

const CatalogVolume& CatalogVolume::rootVolume() {
    static const CatalogVolume root = rootVolume(VolumeResources::system());
    return root;
}

bool CatalogVolume::contains(const fs::path& url, const VolumeResources& resources) const {
    auto volume = make(url, false, resources);
    return volume && *volume == *this;
}

std::optional<std::string> CatalogVolume::statusDescription(const VolumeResources& resources) const {
    if (!isOnline_)
        return "Unknown (offline)";
    const auto status = resources.status ? resources.status(volumeURL_) : std::nullopt;
    const auto& bundle = catalogKitBundle();
    const auto internal = [&] { return bundle.localizedString("Volume.Internal", "Volume.Internal"); };
    if (!status)
        return std::nullopt;
    if (status->isInternal.value_or(false))
        return internal();
    if (status->isReadOnly)
        return *status->isReadOnly ? bundle.localizedString("Volume.Read-Only", "Read-Only")
                                   : bundle.localizedString("Volume.Read-Write", "Read-Write");
    if (!status->isEjectable || *status->isEjectable)
        return std::nullopt;
    return internal();
}

std::string CatalogVolume::normalizedOriginalPath() const {
    const auto original = originalFileURL_.string();
    if (volumeURL_.string() != "/")
        return original;
    if (original.find("Volumes") == std::string::npos)
        return original;
    const std::string prefix = "/Volumes/" + name_;
    std::string result;
    std::size_t at = 0;
    for (auto hit = original.find(prefix); hit != std::string::npos; hit = original.find(prefix, at)) {
        result += original.substr(at, hit - at);
        at = hit + prefix.size();
    }
    result += original.substr(at);
    return result.empty() ? "/" : result;
}

std::string CatalogVolume::normalizedPath(const std::string& path, const VolumeResources& resources) {
    if (path.empty() || path.front() != '/')
        return path;
    auto volume = make(fs::path(path), true, resources);
    return volume ? volume->normalizedOriginalPath() : path;
}

std::string CatalogVolume::description() const {
    return "[CatalogVolume: " + localizedName_ + "  UUID:" + volumeUUID_ + " url:" + volumeURL_.string() +
           "]";
}

std::string fileURLText(const fs::path& path) {
    std::string text = "file://";
    for (unsigned char c : path.string()) {
        if (unreservedInPath(c)) {
            text += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            text += escaped;
        }
    }
    return text;
}

std::optional<fs::path> pathOfFileURLText(const std::string& text) {
    const std::string scheme = "file://";
    if (text.rfind(scheme, 0) != 0)
        return std::nullopt;
    auto rest = text.substr(scheme.size());
    if (rest.rfind("localhost/", 0) == 0)
        rest = rest.substr(9);
    if (rest.empty() || rest.front() != '/')
        return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            if (i + 2 >= rest.size() || Platform::hexDigitValue(rest[i + 1]) < 0 ||
                Platform::hexDigitValue(rest[i + 2]) < 0)
                return std::nullopt;
            path += static_cast<char>(Platform::hexDigitValue(rest[i + 1]) * 16 +
                                      Platform::hexDigitValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return fs::path(path);
}

void to_json(nlohmann::json& j, const CatalogVolume& volume) {
    j = nlohmann::json{{"_volumeURL", fileURLText(volume.volumeURL())},
                       {"_name", volume.name()},
                       {"_localizedName", volume.localizedName()},
                       {"_volumeUUID", volume.volumeUUID()},
                       {"_isOnline", volume.isOnline()},
                       {"_originalFileURL", fileURLText(volume.originalFileURL())}};
}

namespace {
fs::path decodeURL(const nlohmann::json& j, const char* key) {
    const auto& value = j.at(key);
    auto path = pathOfFileURLText(value.get<std::string>());
    if (!path)
        throw nlohmann::json::type_error::create(302, std::string(key) + " must be a file URL", &value);
    return *path;
}
} // namespace

void from_json(const nlohmann::json& j, CatalogVolume& volume) {
    volume = CatalogVolume(decodeURL(j, "_volumeURL"), j.at("_name").get<std::string>(),
                           j.at("_localizedName").get<std::string>(), j.at("_volumeUUID").get<std::string>(),
                           j.at("_isOnline").get<bool>(), decodeURL(j, "_originalFileURL"));
}

} // namespace CatalogKit
