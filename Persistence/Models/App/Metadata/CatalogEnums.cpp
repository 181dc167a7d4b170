#include "Persistence/Models/App/Metadata/CatalogEnums.h"

#include <array>
#include <utility>

namespace Persistence {

namespace {

// Numeric codes, in the kinds' declaration order.
constexpr std::array<std::pair<ImageType, int>, 23> imageTypeCodes{{
    {ImageType::DNG, 1},      {ImageType::RAW, 2},       {ImageType::EIP, 21},   {ImageType::JPG, 3},
    {ImageType::TIFF, 4},     {ImageType::PNG, 5},       {ImageType::HEIC, 6},   {ImageType::GIF, 7},
    {ImageType::BMP, 8},      {ImageType::WEBP, 9},      {ImageType::PDF, 10},   {ImageType::PSD, 12},
    {ImageType::PSB, 17},     {ImageType::PXD, 13},      {ImageType::AFPHOTO, 14}, {ImageType::AFDESIGN, 15},
    {ImageType::AFPUB, 16},   {ImageType::VESPIRO, 18},  {ImageType::AVIF, 19},  {ImageType::OMNI, 20},
    {ImageType::AF, 22},      {ImageType::JXL, 23},      {ImageType::Unknown, 11},
}};

constexpr std::array<std::pair<VideoType, const char*>, 11> videoTypes{{
    {VideoType::MOV, "MOV"},
    {VideoType::MP4, "MP4"},
    {VideoType::MPEG, "MPEG"},
    {VideoType::MKV, "MKV"},
    {VideoType::AVI, "AVI"},
    {VideoType::MTS, "MTS"},
    {VideoType::HEVC, "HEVC"},
    {VideoType::DV, "DV"},
    {VideoType::MXF, "MXF"},
    {VideoType::RAW, "RAW"},
    {VideoType::Unknown, "Unknown"},
}};

} // namespace

std::string toString(ImageType type) {
    return CatalogKit::ImageTypes::rawValue(type);
}

std::optional<ImageType> imageTypeFromString(std::string_view text) {
    return CatalogKit::ImageTypes::fromRawValue(std::string(text));
}

int numericCode(ImageType type) {
    for (const auto& [t, code] : imageTypeCodes)
        if (t == type)
            return code;
    return 11;
}

std::optional<ImageType> imageTypeFromNumericCode(std::int64_t code) {
    for (const auto& [t, c] : imageTypeCodes)
        if (c == code)
            return t;
    return std::nullopt;
}

std::string toString(VideoType type) {
    for (const auto& [t, raw] : videoTypes)
        if (t == type)
            return raw;
    return "Unknown";
}

std::optional<VideoType> videoTypeFromString(std::string_view text) {
    for (const auto& [t, raw] : videoTypes)
        if (text == raw)
            return t;
    return std::nullopt;
}

std::optional<PhotoColorTag> photoColorTagFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 10)
        return std::nullopt;
    return static_cast<PhotoColorTag>(raw);
}

std::optional<PhotoStatusFlag> photoStatusFlagFromRaw(std::int64_t raw) {
    if (raw < -1 || raw > 1)
        return std::nullopt;
    return static_cast<PhotoStatusFlag>(raw);
}

namespace {
template <typename E> std::optional<E> exifCase(std::optional<std::int64_t> raw, std::optional<E> (*make)(std::int64_t)) {
    return raw ? make(*raw) : std::nullopt;
}
} // namespace

template <> std::optional<EXIFOrientation> exifValue(std::optional<std::int64_t> raw) {
    return exifCase(raw, CatalogKit::EXIFOrientations::fromRawValue);
}
template <> std::optional<EXIFExposureMode> exifValue(std::optional<std::int64_t> raw) {
    return exifCase(raw, CatalogKit::EXIFExposureModes::fromRawValue);
}
template <> std::optional<EXIFExposureProgram> exifValue(std::optional<std::int64_t> raw) {
    return exifCase(raw, CatalogKit::EXIFExposurePrograms::fromRawValue);
}
template <> std::optional<EXIFMeteringMode> exifValue(std::optional<std::int64_t> raw) {
    return exifCase(raw, CatalogKit::EXIFMeteringModes::fromRawValue);
}
template <> std::optional<EXIFLightSource> exifValue(std::optional<std::int64_t> raw) {
    return exifCase(raw, CatalogKit::EXIFLightSources::fromRawValue);
}
template <> std::optional<EXIFWhiteBalance> exifValue(std::optional<std::int64_t> raw) {
    return exifCase(raw, CatalogKit::EXIFWhiteBalances::fromRawValue);
}
template <> std::optional<EXIFFlashCode> exifValue(std::optional<std::int64_t> raw) {
    return exifCase(raw, CatalogKit::EXIFFlashCodes::fromRawValue);
}

} // namespace Persistence
