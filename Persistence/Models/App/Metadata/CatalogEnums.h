#pragma once

// Enumerations of the catalog metadata model that the media records store
// by raw value: image and video formats (text), colour label and pick flag,
// and the EXIF tag values (integers of the EXIF standard).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CorePersistence/Database/DatabaseValue.h"

namespace Persistence {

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
    SLIDO,
    AVIF,
    OMNI,
    AF,
    JXL,
    Unknown
};
std::string toString(ImageType type);
std::optional<ImageType> imageTypeFromString(std::string_view text);
// The fixed code under which image formats cross the server's interface.
int numericCode(ImageType type);
std::optional<ImageType> imageTypeFromNumericCode(std::int64_t code);

enum class VideoType { MOV, MP4, MPEG, MKV, AVI, MTS, HEVC, DV, MXF, RAW, Unknown };
std::string toString(VideoType type);
std::optional<VideoType> videoTypeFromString(std::string_view text);

enum class PhotoColorTag {
    clear = 0,
    red = 1,
    orange = 2,
    yellow = 3,
    green = 4,
    blue = 5,
    purple = 6,
    grey = 7,
    pink = 8,
    cyan = 9,
    brown = 10
};
std::optional<PhotoColorTag> photoColorTagFromRaw(std::int64_t raw);

enum class PhotoStatusFlag { rejected = -1, none = 0, picked = 1 };
std::optional<PhotoStatusFlag> photoStatusFlagFromRaw(std::int64_t raw);

enum class EXIFOrientation {
    TopLeft = 1,
    TopRight = 2,
    BottomRight = 3,
    BottomLeft = 4,
    LeftTop = 5,
    RightTop = 6,
    RightBottom = 7,
    LeftBottom = 8
};
enum class EXIFExposureMode { Auto = 0, Manual = 1, AutoBracket = 2 };
enum class EXIFExposureProgram {
    NotDefined = 0,
    Manual = 1,
    Auto = 2,
    AperturePriority = 3,
    ShutterPriority = 4,
    CreativeProgram = 5,
    ActionProgram = 6,
    PortraitMode = 7,
    LandscapeMode = 8
};
enum class EXIFMeteringMode {
    Unknown = 0,
    Average = 1,
    CenterWeightedAverage = 2,
    Spot = 3,
    MultiSpot = 4,
    MultiSegment = 5,
    Partial = 6,
    Other = 255
};
enum class EXIFLightSource {
    Unknown = 0,
    Daylight = 1,
    Fluorescent = 2,
    Tungsten = 3,
    Flash = 4,
    FineWeather = 9,
    CloudyWeather = 10,
    Shade = 11,
    DaylightFluorescent = 12,
    DayWhiteFluorescent = 13,
    CoolWhiteFluorescent = 14,
    WhiteFluorescent = 15,
    StandardLightA = 17,
    StandardLightB = 18,
    StandardLightC = 19,
    D55 = 20,
    D65 = 21,
    D75 = 22,
    D50 = 23,
    ISOStudioTungsten = 24,
    OtherLightSource = 255
};
enum class EXIFWhiteBalance { Auto = 0, Manual = 1 };
enum class EXIFFlashCode {
    NoFlash = 0,
    Fired = 1,
    FiredReturnLightNotDetected = 5,
    FiredReturnLightDetected = 7,
    OnDidNotFire = 8,
    OnFired = 9,
    OnFiredReturnLightNotDetected = 13,
    OnFiredReturnLightDetected = 15,
    OffDidNotFire = 16,
    OffDidNotFireReturnLightNotDetected = 20,
    AutoDidNotFire = 24,
    AutoFired = 25,
    AutoFiredReturnLightNotDetected = 29,
    AutoFiredReturnLightDetected = 31,
    NoFlashFunction = 32,
    OffNoFlashFunction = 48,
    FiredRedEyeReduction = 65,
    FiredRedEyeReductionReturnLightNotDetected = 69,
    FiredRedEyeReductionReturnLightDetected = 71,
    OnFiredRedEyeReduction = 73,
    OnFiredRedEyeReductionReturnLightNotDetected = 77,
    OnFiredRedEyeReductionReturnLightDetected = 79,
    OffRedEyeReduction = 80,
    AutoDidNotFireRedEyeReduction = 88,
    AutoFiredRedEyeReduction = 89,
    AutoFiredRedEyeReductionReductionReturnLightNotDetected = 93,
    AutoFiredRedEyeReductionReductionReturnLightDetected = 95
};

// The case of an EXIF enumeration with that tag value; none for any other number.
template <typename E> std::optional<E> exifValue(std::optional<std::int64_t> raw);
template <> std::optional<EXIFOrientation> exifValue(std::optional<std::int64_t> raw);
template <> std::optional<EXIFExposureMode> exifValue(std::optional<std::int64_t> raw);
template <> std::optional<EXIFExposureProgram> exifValue(std::optional<std::int64_t> raw);
template <> std::optional<EXIFMeteringMode> exifValue(std::optional<std::int64_t> raw);
template <> std::optional<EXIFLightSource> exifValue(std::optional<std::int64_t> raw);
template <> std::optional<EXIFWhiteBalance> exifValue(std::optional<std::int64_t> raw);
template <> std::optional<EXIFFlashCode> exifValue(std::optional<std::int64_t> raw);

} // namespace Persistence

namespace CorePersistence {

template <>
struct DatabaseValueConvertible<Persistence::ImageType>
    : TextEnumConvertible<Persistence::ImageType, Persistence::toString, Persistence::imageTypeFromString> {};
template <>
struct DatabaseValueConvertible<Persistence::VideoType>
    : TextEnumConvertible<Persistence::VideoType, Persistence::toString, Persistence::videoTypeFromString> {};

// Integer labels whose decoding fails for a number that is no raw value.
template <typename E, std::optional<E> (*FromRaw)(std::int64_t)> struct CheckedIntegerEnumConvertible {
    static DatabaseValue toDatabaseValue(E v) {
        return DatabaseValue(DatabaseValue::Storage(static_cast<std::int64_t>(v)));
    }
    static E fromDatabaseValue(const DatabaseValue& v) {
        auto e = FromRaw(DatabaseValueConvertible<std::int64_t>::fromDatabaseValue(v));
        if (!e)
            throwConversionError(v, "enumeration");
        return *e;
    }
};
template <>
struct DatabaseValueConvertible<Persistence::PhotoColorTag>
    : CheckedIntegerEnumConvertible<Persistence::PhotoColorTag, Persistence::photoColorTagFromRaw> {};
template <>
struct DatabaseValueConvertible<Persistence::PhotoStatusFlag>
    : CheckedIntegerEnumConvertible<Persistence::PhotoStatusFlag, Persistence::photoStatusFlagFromRaw> {};

} // namespace CorePersistence
