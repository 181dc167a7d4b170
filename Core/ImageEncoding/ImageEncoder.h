#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Core/Image/CGImage.h"

namespace Core::ImageEncoder {

// Encodes one image as the given type identifier ("public.jpeg", "public.png",
// "public.tiff", "public.heic", ...). `properties` may hold
// "kCGImageDestinationLossyCompressionQuality" or "{TIFF}Compression".
// With `keepMetadataOf`, the EXIF, XMP and IPTC of the file that image was
// decoded from travel along, the orientation set to 1 because the pixels are upright.
std::optional<Platform::Data> encode(const CGImage& image, const std::string& type,
                                     const nlohmann::json& properties,
                                     const CGImage* keepMetadataOf = nullptr);

// Writes bytes through a temporary file in the same folder renamed into
// place; false (and no file) when anything fails.
bool writeAtomically(const std::filesystem::path& url, const Platform::Data& bytes);

inline constexpr const char* kLossyCompressionQuality = "kCGImageDestinationLossyCompressionQuality";
inline constexpr const char* kTIFFCompression = "{TIFF}Compression";

} // namespace Core::ImageEncoder
