#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace CatalogKit {

// The coded EXIF tags of the catalog model's EXIF group: each value is the
// tag's EXIF code; the serialised form is that integer, and decoding an
// integer that is no case fails (DecodingError, dataCorrupted).

enum class EXIFOrientation : std::int64_t {
    TopLeft = 1,
    TopRight = 2,
    BottomRight = 3,
    BottomLeft = 4,
    LeftTop = 5,
    RightTop = 6,
    RightBottom = 7,
    LeftBottom = 8,
};
namespace EXIFOrientations {
std::optional<EXIFOrientation> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(EXIFOrientation value) {
    return static_cast<std::int64_t>(value);
}
// The case name.
std::string text(EXIFOrientation value);
const std::vector<EXIFOrientation>& allCases();
} // namespace EXIFOrientations
void to_json(nlohmann::json& j, const EXIFOrientation& value);
void from_json(const nlohmann::json& j, EXIFOrientation& value);

enum class EXIFExposureProgram : std::int64_t {
    NotDefined = 0,
    Manual = 1,
    Auto = 2,
    AperturePriority = 3,
    ShutterPriority = 4,
    CreativeProgram = 5,
    ActionProgram = 6,
    PortraitMode = 7,
    LandscapeMode = 8,
};
namespace EXIFExposurePrograms {
std::optional<EXIFExposureProgram> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(EXIFExposureProgram value) {
    return static_cast<std::int64_t>(value);
}
// The case name.
std::string text(EXIFExposureProgram value);
const std::vector<EXIFExposureProgram>& allCases();
} // namespace EXIFExposurePrograms
void to_json(nlohmann::json& j, const EXIFExposureProgram& value);
void from_json(const nlohmann::json& j, EXIFExposureProgram& value);

enum class EXIFMeteringMode : std::int64_t {
    Unknown = 0,
    Average = 1,
    CenterWeightedAverage = 2,
    Spot = 3,
    MultiSpot = 4,
    MultiSegment = 5,
    Partial = 6,
    Other = 255,
};
namespace EXIFMeteringModes {
std::optional<EXIFMeteringMode> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(EXIFMeteringMode value) {
    return static_cast<std::int64_t>(value);
}
// The case name.
std::string text(EXIFMeteringMode value);
const std::vector<EXIFMeteringMode>& allCases();
} // namespace EXIFMeteringModes
void to_json(nlohmann::json& j, const EXIFMeteringMode& value);
void from_json(const nlohmann::json& j, EXIFMeteringMode& value);

enum class EXIFLightSource : std::int64_t {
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
    OtherLightSource = 255,
};
namespace EXIFLightSources {
std::optional<EXIFLightSource> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(EXIFLightSource value) {
    return static_cast<std::int64_t>(value);
}
const std::vector<EXIFLightSource>& allCases();
} // namespace EXIFLightSources
void to_json(nlohmann::json& j, const EXIFLightSource& value);
void from_json(const nlohmann::json& j, EXIFLightSource& value);

enum class EXIFColorSpace : std::int64_t {
    Unknown = 0,
    sRGB = 1,
    AdobeRGB = 2,
    Uncalibrated = 65535,
};
namespace EXIFColorSpaces {
std::optional<EXIFColorSpace> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(EXIFColorSpace value) {
    return static_cast<std::int64_t>(value);
}
} // namespace EXIFColorSpaces
void to_json(nlohmann::json& j, const EXIFColorSpace& value);
void from_json(const nlohmann::json& j, EXIFColorSpace& value);

enum class EXIFExposureMode : std::int64_t {
    Auto = 0,
    Manual = 1,
    AutoBracket = 2,
};
namespace EXIFExposureModes {
std::optional<EXIFExposureMode> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(EXIFExposureMode value) {
    return static_cast<std::int64_t>(value);
}
// The case name.
std::string text(EXIFExposureMode value);
const std::vector<EXIFExposureMode>& allCases();
} // namespace EXIFExposureModes
void to_json(nlohmann::json& j, const EXIFExposureMode& value);
void from_json(const nlohmann::json& j, EXIFExposureMode& value);

enum class EXIFSceneType : std::int64_t {
    Unknown = 0,
    DirectlyPhotographed = 1,
};
namespace EXIFSceneTypes {
std::optional<EXIFSceneType> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(EXIFSceneType value) {
    return static_cast<std::int64_t>(value);
}
} // namespace EXIFSceneTypes
void to_json(nlohmann::json& j, const EXIFSceneType& value);
void from_json(const nlohmann::json& j, EXIFSceneType& value);

enum class EXIFSceneCaptureType : std::int64_t {
    Standard = 0,
    Landscape = 1,
    Portrait = 2,
    NightScene = 3,
};
namespace EXIFSceneCaptureTypes {
std::optional<EXIFSceneCaptureType> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(EXIFSceneCaptureType value) {
    return static_cast<std::int64_t>(value);
}
} // namespace EXIFSceneCaptureTypes
void to_json(nlohmann::json& j, const EXIFSceneCaptureType& value);
void from_json(const nlohmann::json& j, EXIFSceneCaptureType& value);

enum class EXIFCustomRendered : std::int64_t {
    NormalProcess = 0,
    CustomProcess = 1,
    AppleUnknown = 2,
    HDR = 3,
    AppleUnknown2 = 4,
    AppleUnknown3 = 5,
    Panorama = 6,
    AppleUnknown4 = 7,
    Portrait = 8,
    ApplePortrait = 9,
};
namespace EXIFCustomRendereds {
std::optional<EXIFCustomRendered> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(EXIFCustomRendered value) {
    return static_cast<std::int64_t>(value);
}
} // namespace EXIFCustomRendereds
void to_json(nlohmann::json& j, const EXIFCustomRendered& value);
void from_json(const nlohmann::json& j, EXIFCustomRendered& value);

enum class EXIFFocalPlaneResolutionUnit : std::int64_t {
    NoAbsoluteUnit = 1,
    Inch = 2,
    Centimeter = 3,
    Millimeter = 4,
    Micrometer = 5,
};
namespace EXIFFocalPlaneResolutionUnits {
std::optional<EXIFFocalPlaneResolutionUnit> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(EXIFFocalPlaneResolutionUnit value) {
    return static_cast<std::int64_t>(value);
}
} // namespace EXIFFocalPlaneResolutionUnits
void to_json(nlohmann::json& j, const EXIFFocalPlaneResolutionUnit& value);
void from_json(const nlohmann::json& j, EXIFFocalPlaneResolutionUnit& value);

enum class EXIFWhiteBalance : std::int64_t {
    Auto = 0,
    Manual = 1,
};
namespace EXIFWhiteBalances {
std::optional<EXIFWhiteBalance> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(EXIFWhiteBalance value) {
    return static_cast<std::int64_t>(value);
}
const std::vector<EXIFWhiteBalance>& allCases();
} // namespace EXIFWhiteBalances
void to_json(nlohmann::json& j, const EXIFWhiteBalance& value);
void from_json(const nlohmann::json& j, EXIFWhiteBalance& value);

enum class EXIFSensingMethod : std::int64_t {
    NotDefined = 1,
    OneChipColorAreaSensor = 2,
    TwoChipColorAreaSensor = 3,
    ThreeChipColorAreaSensor = 4,
    ColorSequentialAreaSensor = 5,
    TrilinearSensor = 7,
    ColorSequentialLinearSensor = 8,
};
namespace EXIFSensingMethods {
std::optional<EXIFSensingMethod> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(EXIFSensingMethod value) {
    return static_cast<std::int64_t>(value);
}
} // namespace EXIFSensingMethods
void to_json(nlohmann::json& j, const EXIFSensingMethod& value);
void from_json(const nlohmann::json& j, EXIFSensingMethod& value);

enum class EXIFFlashCode : std::int64_t {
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
    AutoFiredRedEyeReductionReductionReturnLightDetected = 95,
};
namespace EXIFFlashCodes {
std::optional<EXIFFlashCode> fromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(EXIFFlashCode value) {
    return static_cast<std::int64_t>(value);
}
} // namespace EXIFFlashCodes
void to_json(nlohmann::json& j, const EXIFFlashCode& value);
void from_json(const nlohmann::json& j, EXIFFlashCode& value);

} // namespace CatalogKit
