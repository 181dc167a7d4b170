#include "Persistence/Models/App/Metadata/CatalogEnums.h"

#include <algorithm>
#include <utility>

namespace Persistence {

namespace {

struct ImageTypeEntry {
    ImageType type;
    const char* raw;
    int code;
};
// Declaration order, raw texts and server codes (the codes follow neither).
constexpr std::array<ImageTypeEntry, 23> imageTypes{{
    {ImageType::DNG, "DNG", 1},          {ImageType::RAW, "RAW", 2},
    {ImageType::EIP, "EIP", 21},         {ImageType::JPG, "JPEG", 3},
    {ImageType::TIFF, "TIFF", 4},        {ImageType::PNG, "PNG", 5},
    {ImageType::HEIC, "HEIC", 6},        {ImageType::GIF, "GIF", 7},
    {ImageType::BMP, "BMP", 8},          {ImageType::WEBP, "WEBP", 9},
    {ImageType::PDF, "PDF", 10},         {ImageType::PSD, "PSD", 12},
    {ImageType::PSB, "PSB", 17},         {ImageType::PXD, "PXD", 13},
    {ImageType::AFPHOTO, "AFPHOTO", 14}, {ImageType::AFDESIGN, "AFDESIGN", 15},
    {ImageType::AFPUB, "AFPUB", 16},     {ImageType::SLIDO, "RVS", 18},
    {ImageType::AVIF, "AVIF", 19},       {ImageType::OMNI, "OMNIGRAFFLE", 20},
    {ImageType::AF, "AFFINITY", 22},     {ImageType::JXL, "JPEG XL", 23},
    {ImageType::Unknown, "Unknown", 11},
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

template <typename E, std::size_t N>
std::optional<E> checked(std::optional<std::int64_t> raw, const std::array<int, N>& values) {
    if (!raw || std::find(values.begin(), values.end(), *raw) == values.end())
        return std::nullopt;
    return static_cast<E>(*raw);
}

} // namespace

std::string toString(ImageType type) {
    for (const auto& e : imageTypes)
        if (e.type == type)
            return e.raw;
    return "Unknown";
}

std::optional<ImageType> imageTypeFromString(std::string_view text) {
    for (const auto& e : imageTypes)
        if (text == e.raw)
            return e.type;
    return std::nullopt;
}

int numericCode(ImageType type) {
    for (const auto& e : imageTypes)
        if (e.type == type)
            return e.code;
    return 11;
}

std::optional<ImageType> imageTypeFromNumericCode(std::int64_t code) {
    for (const auto& e : imageTypes)
        if (e.code == code)
            return e.type;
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

template <> std::optional<EXIFOrientation> exifValue(std::optional<std::int64_t> raw) {
    return checked<EXIFOrientation>(raw, std::array<int, 8>{1, 2, 3, 4, 5, 6, 7, 8});
}
template <> std::optional<EXIFExposureMode> exifValue(std::optional<std::int64_t> raw) {
    return checked<EXIFExposureMode>(raw, std::array<int, 3>{0, 1, 2});
}
template <> std::optional<EXIFExposureProgram> exifValue(std::optional<std::int64_t> raw) {
    return checked<EXIFExposureProgram>(raw, std::array<int, 9>{0, 1, 2, 3, 4, 5, 6, 7, 8});
}
template <> std::optional<EXIFMeteringMode> exifValue(std::optional<std::int64_t> raw) {
    return checked<EXIFMeteringMode>(raw, std::array<int, 8>{0, 1, 2, 3, 4, 5, 6, 255});
}
template <> std::optional<EXIFLightSource> exifValue(std::optional<std::int64_t> raw) {
    return checked<EXIFLightSource>(raw, std::array<int, 21>{0,  1,  2,  3,  4,  9,  10, 11, 12, 13, 14,
                                                             15, 17, 18, 19, 20, 21, 22, 23, 24, 255});
}
template <> std::optional<EXIFWhiteBalance> exifValue(std::optional<std::int64_t> raw) {
    return checked<EXIFWhiteBalance>(raw, std::array<int, 2>{0, 1});
}
template <> std::optional<EXIFFlashCode> exifValue(std::optional<std::int64_t> raw) {
    return checked<EXIFFlashCode>(raw,
                                  std::array<int, 27>{0,  1,  5,  7,  8,  9,  13, 15, 16, 20, 24, 25, 29, 31,
                                                      32, 48, 65, 69, 71, 73, 77, 79, 80, 88, 89, 93, 95});
}

} // namespace Persistence
