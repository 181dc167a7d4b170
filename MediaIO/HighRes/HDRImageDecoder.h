#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Core/Image/CGImage.h"

namespace Core {
class ImageSource;
}

namespace MediaIO::HDRImageDecoder {

// An HDR rendering of the file for screens that show it. The image library
// here decodes into standard-range colour spaces only and reads no gain
// maps, so this always answers nothing; callers go on with their ordinary image.
Core::CGImageRef decodeHDRThumbnail(const std::filesystem::path& at, std::int64_t maxPixelSize);

// Whether the source's first image carries HDR content, judged by the name
// of its colour profile (gain maps are not read here).
bool isHDR(const Core::ImageSource& source);
bool isHDRProfileName(const std::string& profileName);

// The transfer characteristic of a name like "nclc(9,16,9)": the middle of
// the three numbers in the last parentheses.
std::optional<std::int64_t> nclcTransferFunction(const std::string& of);

} // namespace MediaIO::HDRImageDecoder
