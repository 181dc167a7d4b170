/*
 * Joins checked names below a root folder into store paths, without reading or writing those
 * paths. Every piece passes a check first, and a failed check or an absent root comes back as
 * none, which callers hand on unchanged.
 */
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailLocation.h"

#include "Platform/Foundation/UUID.h"
#include "Platform/UTType/UTType.h"

namespace MediaIO::ThumbnailLocation {

namespace fs = std::filesystem;

bool isSafeComponent(std::string_view name) {
    // A NUL is refused too, since system calls would end the path there.
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<fs::path> bucketFolders(std::string_view uuid) {
    if (uuid.size() < 4 || !isSafeComponent(uuid))
        return std::nullopt;
    auto first = uuid.substr(0, 2);
    auto second = uuid.substr(2, 2);
    // The whole uuid can pass while a slice does not: "ab..cd" gives "ab" and "..", which would
    // climb back out of the first bucket.
    if (!isSafeComponent(first) || !isSafeComponent(second))
        return std::nullopt;
    return fs::path(std::string(first)) / std::string(second);
}

std::optional<fs::path> file(const std::optional<fs::path>& root, std::string_view group, std::string_view bucketUuid,
                             std::string_view fileUuid, const std::vector<std::string>& extensions) {
    if (!root || !isSafeComponent(group) || !isSafeComponent(fileUuid))
        return std::nullopt;
    auto buckets = bucketFolders(bucketUuid);
    if (!buckets)
        return std::nullopt;
    std::string name(fileUuid);
    for (const auto& extension : extensions) {
        // ".." needs no check here: it is appended to the uuid and a dot, so it cannot become a
        // path step of its own.
        if (extension.find('/') != std::string::npos)
            return std::nullopt;
        name += '.';
        name += extension;
    }
    return *root / std::string(group) / *buckets / name;
}

std::optional<fs::path> folder(const std::optional<fs::path>& root, std::string_view name) {
    if (!root || !isSafeComponent(name))
        return std::nullopt;
    return *root / std::string(name);
}

std::string movieExtension(const std::string& typeIdentifier) {
    // An unknown identifier, a type without an extension and an empty extension all fall through
    // to "mov".
    if (auto type = Platform::UTType::typeWithIdentifier(typeIdentifier))
        if (auto extension = type->preferredFilenameExtension(); extension && !extension->empty())
            return *extension;
    return "mov";
}

bool isValidUUID(std::string_view text) { return Platform::UUID::fromString(text).has_value(); }

} // namespace MediaIO::ThumbnailLocation
