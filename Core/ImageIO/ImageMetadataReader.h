#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <vips/vips8>

#include "Platform/Foundation/Data.h"

namespace Core::ImageMetadataReader {

// What exiv2 finds in one file or buffer, read once and shared by every
// property query and thumbnail request of a source.
struct FileMetadata {
    // The {TIFF}, {Exif}, {GPS} and {IPTC} groups.
    nlohmann::json groups = nlohmann::json::object();
    // The EXIF orientation tag, when it is 1 to 8.
    std::optional<int> exifOrientation;
    std::optional<Platform::Data> embeddedThumbnail;
};

// `decodedExif` is the EXIF block the image decoder found, used when exiv2 finds none.
FileMetadata read(const std::filesystem::path& path, const Platform::Data* buffer,
                  const Platform::Data* decodedExif = nullptr);

// The property dictionary of one decoded image: pixel facts from libvips,
// the metadata groups from `metadata`.
nlohmann::json properties(const vips::VImage& image, const std::string& loader, int page,
                          const FileMetadata& metadata);

// An EXIF text value without the blanks and NULs that cameras pad fields with.
std::string trimmedText(std::string text);

} // namespace Core::ImageMetadataReader
