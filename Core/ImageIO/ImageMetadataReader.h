#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <vips/vips8>

#include "Platform/Foundation/Data.h"

namespace Core::ImageMetadataReader {

// The property dictionary of one decoded image: pixel facts from libvips,
// the {TIFF}, {Exif}, {GPS} and {IPTC} groups from exiv2.
nlohmann::json properties(const vips::VImage& image, const std::string& loader,
                          const std::filesystem::path& path, const Platform::Data* buffer, int page);

// The embedded EXIF thumbnail of the file or bytes, when there is one.
std::optional<Platform::Data> embeddedThumbnail(const std::filesystem::path& path,
                                                const Platform::Data* buffer);

} // namespace Core::ImageMetadataReader
