#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CatalogKit/Catalogs/SemanticVersion.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Date.h"

namespace TavikXMPKit {
class XMPFile;
}

namespace CatalogKit {

// Name predicates on file paths (the extension of the last component, lower-cased).
bool isImageOrVideoFile(const std::filesystem::path& url);
// A video kind the media libraries play; an MXF file only when its essence is supported.
bool isPlayableVideoFile(const std::filesystem::path& url);
bool isMediaFile(const std::filesystem::path& url);
bool isSidecarFile(const std::filesystem::path& url);
bool isSidecarPath(const std::string& path);

// The lower-cased extensions of the sidecar files the file-system catalogs
// know; they register theirs at start-up.
const std::set<std::string>& sidecarExtensions();
void registerSidecarExtensions(const std::set<std::string>& extensions);

// The attributes the file system gives for an item ("NSFileSize",
// "NSFileModificationDate", "NSFileCreationDate", "NSFileType",
// "NSFilePosixPermissions"); empty, with two error lines, on failure.
struct FileAttributeValue {
    std::optional<std::int64_t> integer;
    std::optional<Platform::Date> date;
    std::optional<std::string> text;
};
std::map<std::string, FileAttributeValue> getFileAttributes(const std::filesystem::path& url);

// The path when a folder is there.
std::optional<std::filesystem::path> existingDirectory(const std::string& path);

std::uint64_t fnv1a64(const std::string& text);
// Throws std::system_error when the file cannot be opened.
std::vector<std::uint8_t> sha256Digest(const std::filesystem::path& url);
std::vector<std::string> hexByteStrings(const Platform::Data& data);
std::string sha256Hex(const std::filesystem::path& url);

// "16.2.1-beta", "16.2", "11"; nothing for "V16".
std::optional<SemanticVersion> parseLooseVersion(const std::string& text);

// The dynamic-media fields of a video sidecar.
namespace VideoXMPFields {
std::optional<std::string> cameraLabel(const TavikXMPKit::XMPFile& xmp);
std::optional<std::string> tapeName(const TavikXMPKit::XMPFile& xmp);
std::optional<std::string> scene(const TavikXMPKit::XMPFile& xmp);
std::optional<std::string> shotName(const TavikXMPKit::XMPFile& xmp);
std::optional<std::string> shotNumber(const TavikXMPKit::XMPFile& xmp);
std::optional<std::string> takeNumber(const TavikXMPKit::XMPFile& xmp);
std::optional<bool> good(const TavikXMPKit::XMPFile& xmp);
std::optional<std::string> shotLocation(const TavikXMPKit::XMPFile& xmp);
std::optional<std::string> artist(const TavikXMPKit::XMPFile& xmp);
std::optional<std::string> director(const TavikXMPKit::XMPFile& xmp);
std::optional<std::string> directorPhotography(const TavikXMPKit::XMPFile& xmp);
std::optional<std::string> cameraAngle(const TavikXMPKit::XMPFile& xmp);
std::optional<std::string> cameraMove(const TavikXMPKit::XMPFile& xmp);
std::optional<std::string> genre(const TavikXMPKit::XMPFile& xmp);
std::optional<std::string> comment(const TavikXMPKit::XMPFile& xmp);
std::optional<std::string> engineer(const TavikXMPKit::XMPFile& xmp);
std::optional<std::string> projectName(const TavikXMPKit::XMPFile& xmp);
} // namespace VideoXMPFields

// Stamps "xmp:MetadataDate" on `in` when it differs from `comparedTo` (an
// empty document when absent); false when nothing changed or the write failed.
bool updateMetadataDate(TavikXMPKit::XMPFile& in, const TavikXMPKit::XMPFile* comparedTo, Platform::Date date);

// The element at the index, or nothing outside the array.
template <typename T> std::optional<T> element(const std::vector<T>& array, std::ptrdiff_t safe) {
    if (safe < 0 || static_cast<std::size_t>(safe) >= array.size())
        return std::nullopt;
    return array[static_cast<std::size_t>(safe)];
}
template <typename T> std::set<T> asSet(const std::vector<T>& sequence) { return {sequence.begin(), sequence.end()}; }
template <typename T, typename F>
auto compactMapPairs(const std::vector<T>& sequence, F transform)
    -> std::vector<std::pair<typename std::invoke_result_t<F, const T&>::value_type, T>> {
    std::vector<std::pair<typename std::invoke_result_t<F, const T&>::value_type, T>> out;
    for (const auto& item : sequence)
        if (auto value = transform(item))
            out.emplace_back(std::move(*value), item);
    return out;
}

// Metadata that text-to-image tools leave in their images.
struct Text2ImageMeta {
    enum class IAToolBox { MidJourney, DallE, StableDiffusion };
    static std::optional<IAToolBox> toolFromRawValue(const std::string& rawValue);
    static std::string rawValue(IAToolBox tool);

    bool hasIAMetadata = false;
    std::optional<std::string> prompt;
    std::optional<std::string> creatorTool;
    std::optional<IAToolBox> iaToolBox;
    std::optional<std::string> model;
    std::optional<std::string> modelParameters;
    std::optional<std::string> rawMetadata;
    friend bool operator==(const Text2ImageMeta&, const Text2ImageMeta&) = default;
};

} // namespace CatalogKit
