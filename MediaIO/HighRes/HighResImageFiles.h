#pragma once

// Small file and image helpers of the high-resolution service.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "CatalogKit/Utils/ImageType.h"
#include "Core/Geometry/CGGeometry.h"
#include "Core/Image/CGImage.h"
#include "Platform/Foundation/Data.h"

namespace MediaIO::HighResFiles {

// Towards zero; 0 for values that are not finite, clamped to the 64-bit range.
std::int64_t truncatedDimension(double value);
std::int64_t longSide(Core::CGSize size);
bool exists(const std::string& path);
// The lower-cased extension without its dot.
std::string lowercaseExtension(const std::string& path);
CatalogKit::ImageType imageTypeOf(const std::string& path);
// PSD to AF without AVIF: documents whose previews come from embedded images.
bool isDocumentType(CatalogKit::ImageType type);
std::optional<Platform::Data> readFile(const std::string& path);
// Pixel size without decoding the pixels.
std::optional<Core::CGSize> pixelSize(const std::string& path);
// The first image of the file, or of bytes. With a bound smaller than the
// image, it is decoded shrunk on load to about that long side (orientation
// is left to the caller).
Core::CGImageRef firstImage(const std::string& path, std::optional<double> bound = std::nullopt);
Core::CGImageRef firstImage(const Platform::Data& bytes);

} // namespace MediaIO::HighResFiles
