#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Core/Image/CGImage.h"

namespace Core {

namespace ImageMetadataReader {
struct FileMetadata;
}

using CGImageSourceStatus = std::int32_t;

// Decoding options as the platform's option dictionary names them.
namespace ImageSourceOptionKey {
inline constexpr const char* TypeIdentifierHint = "kCGImageSourceTypeIdentifierHint";
inline constexpr const char* ShouldAllowFloat = "kCGImageSourceShouldAllowFloat";
inline constexpr const char* ShouldCache = "kCGImageSourceShouldCache";
inline constexpr const char* CreateThumbnailFromImageIfAbsent =
    "kCGImageSourceCreateThumbnailFromImageIfAbsent";
inline constexpr const char* CreateThumbnailFromImageAlways = "kCGImageSourceCreateThumbnailFromImageAlways";
inline constexpr const char* ThumbnailMaxPixelSize = "kCGImageSourceThumbnailMaxPixelSize";
inline constexpr const char* CreateThumbnailWithTransform = "kCGImageSourceCreateThumbnailWithTransform";
} // namespace ImageSourceOptionKey

// The image decoder behind ImageSource: a file, bytes or an incrementally fed
// buffer, decoded through libvips, with properties from libvips and exiv2.
class CGImageSource {
public:
    static std::shared_ptr<CGImageSource> createWithURL(const std::filesystem::path& url,
                                                        const nlohmann::json* options);
    static std::shared_ptr<CGImageSource> createWithData(Platform::Data data, const nlohmann::json* options);
    static std::shared_ptr<CGImageSource> createIncremental(const nlohmann::json* options);

    void updateData(const Platform::Data& data, bool final);
    CGImageSourceStatus status() const;
    CGImageSourceStatus status(std::size_t index) const;
    std::size_t count() const;
    std::optional<std::string> type() const;
    CGImageRef createImage(std::size_t index, const nlohmann::json* options) const;
    CGImageRef createThumbnail(std::size_t index, const nlohmann::json* options) const;
    std::optional<nlohmann::json> copyProperties(const nlohmann::json* options) const;
    std::optional<nlohmann::json> copyProperties(std::size_t index, const nlohmann::json* options) const;
    // The EXIF, IPTC and XMP metadata as "Group.Key" → text.
    std::optional<std::filesystem::path> path() const;
    std::shared_ptr<const Platform::Data> buffer() const;

private:
    // The file's metadata and each index's properties, read once per data
    // version; replaced, never cleared, when incremental data arrives.
    struct MetadataCache;
    struct Snapshot {
        std::filesystem::path path;
        std::shared_ptr<const Platform::Data> buffer;
        bool incremental = false;
        bool final = true;
        std::string loader;
        CGImageSourceStatus status = -3;
        int pages = 0;
        // HEIF whose first image is coded with AV1.
        bool av1 = false;
        std::shared_ptr<MetadataCache> cache;
    };
    CGImageSource() = default;
    // Works out the loader, page count and status, from `head`, the first
    // bytes of the data, and one reading of the header.
    void probe(Snapshot& s, const std::uint8_t* head, std::size_t size) const;
    Snapshot snapshot() const;
    std::shared_ptr<const ImageMetadataReader::FileMetadata> metadata(const Snapshot& s) const;

    mutable std::mutex mutex_;
    Snapshot state_;
};

using CGImageSourceRef = std::shared_ptr<CGImageSource>;

// The uniform type identifier of a libvips loader ("public.jpeg", ...).
std::optional<std::string> typeIdentifierForLoader(const std::string& loader);

// The libvips loader of a PNG, JPEG, TIFF or HEIF, as libvips names it
// ("VipsForeignLoadJpegFile", or its buffer twin), from the format checks of
// those loaders alone; none for other content, which is left to a search of
// every loader.
std::optional<std::string> photoLoader(const std::filesystem::path& file);
std::optional<std::string> photoLoader(const Platform::Data& bytes);

// How often the calling thread has worked out an image's format (once per
// source made or fed with data) and how many of those had to search every
// libvips loader because the content is no photo format. For tests.
struct FormatProbeCounts {
    std::uint64_t probes = 0;
    std::uint64_t loaderSearches = 0;
};
FormatProbeCounts formatProbeCounts();

} // namespace Core
