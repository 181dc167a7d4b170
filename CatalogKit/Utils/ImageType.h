#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace CatalogKit {

class CatalogKitBundle;

// The kind of a still-image file, from its extension alone.
enum class ImageType {
    DNG,
    RAW,
    EIP,
    JPG,
    TIFF,
    PNG,
    HEIC,
    GIF,
    BMP,
    WEBP,
    PDF,
    PSD,
    PSB,
    PXD,
    AFPHOTO,
    AFDESIGN,
    AFPUB,
    VESPIRO,
    AVIF,
    OMNI,
    AF,
    JXL,
    Unknown,
};

namespace ImageTypes {
// In declaration order.
const std::vector<ImageType>& allCases();
// The kind of an extension without its dot; never fails.
ImageType fromFileExtension(const std::optional<std::string>& fileExtension);
// Exact, case-sensitive: "JPEG" is JPG, "JPG" is none.
std::optional<ImageType> fromRawValue(const std::string& rawValue);
std::string rawValue(ImageType type);
// The icon's resource name, and the resource of the kit's bundle.
std::string iconName(ImageType type);
std::optional<std::filesystem::path> icon(ImageType type, const CatalogKitBundle& bundle);
std::optional<std::filesystem::path> icon(ImageType type);
bool isDocumentKind(ImageType type);
bool isOpaqueKind(ImageType type);
// The path's lower-cased extension is a camera RAW extension.
bool isRawFile(const std::string& path);
} // namespace ImageTypes

} // namespace CatalogKit

template <> struct std::hash<CatalogKit::ImageType> {
    std::size_t operator()(CatalogKit::ImageType type) const noexcept {
        return std::hash<std::string>()(CatalogKit::ImageTypes::rawValue(type));
    }
};
