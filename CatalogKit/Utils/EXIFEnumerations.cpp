#include "CatalogKit/Utils/EXIFEnumerations.h"

#include <nlohmann/json.hpp>

#include "CatalogKit/Catalogs/DecodingError.h"

namespace CatalogKit {
namespace {

template <typename E> struct Case {
    E value;
    const char* name;
};

template <typename E> std::optional<E> find(const std::vector<Case<E>>& cases, std::int64_t raw) {
    for (const auto& c : cases)
        if (static_cast<std::int64_t>(c.value) == raw)
            return c.value;
    return std::nullopt;
}

template <typename E> const char* nameOf(const std::vector<Case<E>>& cases, E value) {
    for (const auto& c : cases)
        if (c.value == value)
            return c.name;
    return "";
}

template <typename E>
E decode(const nlohmann::json& j, std::optional<E> (*make)(std::int64_t), const char* type) {
    if (!j.is_number_integer())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be an integer, but is ") + j.type_name(), &j);
    auto value = make(j.get<std::int64_t>());
    if (!value)
        throw DecodingError(DecodingError::Code::dataCorrupted, type, {},
                            "Cannot initialize " + std::string(type) + " from invalid Int value " + j.dump());
    return *value;
}

} // namespace

namespace {
const std::vector<Case<EXIFOrientation>>& EXIFOrientationCases() {
    using E = EXIFOrientation;
    static const std::vector<Case<E>> cases{
        {E::TopLeft, "TopLeft"},         {E::TopRight, "TopRight"},     {E::BottomRight, "BottomRight"},
        {E::BottomLeft, "BottomLeft"},   {E::LeftTop, "LeftTop"},       {E::RightTop, "RightTop"},
        {E::RightBottom, "RightBottom"}, {E::LeftBottom, "LeftBottom"},
    };
    return cases;
}
} // namespace
std::optional<EXIFOrientation> EXIFOrientations::fromRawValue(std::int64_t rawValue) {
    return find(EXIFOrientationCases(), rawValue);
}
std::string EXIFOrientations::text(EXIFOrientation value) {
    return nameOf(EXIFOrientationCases(), value);
}
const std::vector<EXIFOrientation>& EXIFOrientations::allCases() {
    static const std::vector<EXIFOrientation> all = [] {
        std::vector<EXIFOrientation> values;
        for (const auto& c : EXIFOrientationCases())
            values.push_back(c.value);
        return values;
    }();
    return all;
}
void to_json(nlohmann::json& j, const EXIFOrientation& value) {
    j = static_cast<std::int64_t>(value);
}
void from_json(const nlohmann::json& j, EXIFOrientation& value) {
    value = decode<EXIFOrientation>(j, &EXIFOrientations::fromRawValue, "EXIFOrientation");
}

namespace {
const std::vector<Case<EXIFExposureProgram>>& EXIFExposureProgramCases() {
    using E = EXIFExposureProgram;
    static const std::vector<Case<E>> cases{
        {E::NotDefined, "NotDefined"},
        {E::Manual, "Manual"},
        {E::Auto, "Auto"},
        {E::AperturePriority, "AperturePriority"},
        {E::ShutterPriority, "ShutterPriority"},
        {E::CreativeProgram, "CreativeProgram"},
        {E::ActionProgram, "ActionProgram"},
        {E::PortraitMode, "PortraitMode"},
        {E::LandscapeMode, "LandscapeMode"},
    };
    return cases;
}
} // namespace
std::optional<EXIFExposureProgram> EXIFExposurePrograms::fromRawValue(std::int64_t rawValue) {
    return find(EXIFExposureProgramCases(), rawValue);
}
std::string EXIFExposurePrograms::text(EXIFExposureProgram value) {
    return nameOf(EXIFExposureProgramCases(), value);
}
const std::vector<EXIFExposureProgram>& EXIFExposurePrograms::allCases() {
    static const std::vector<EXIFExposureProgram> all = [] {
        std::vector<EXIFExposureProgram> values;
        for (const auto& c : EXIFExposureProgramCases())
            values.push_back(c.value);
        return values;
    }();
    return all;
}
void to_json(nlohmann::json& j, const EXIFExposureProgram& value) {
    j = static_cast<std::int64_t>(value);
}
void from_json(const nlohmann::json& j, EXIFExposureProgram& value) {
    value = decode<EXIFExposureProgram>(j, &EXIFExposurePrograms::fromRawValue, "EXIFExposureProgram");
}

namespace {
const std::vector<Case<EXIFMeteringMode>>& EXIFMeteringModeCases() {
    using E = EXIFMeteringMode;
    static const std::vector<Case<E>> cases{
        {E::Unknown, "Unknown"},
        {E::Average, "Average"},
        {E::CenterWeightedAverage, "CenterWeightedAverage"},
        {E::Spot, "Spot"},
        {E::MultiSpot, "MultiSpot"},
        {E::MultiSegment, "MultiSegment"},
        {E::Partial, "Partial"},
        {E::Other, "Other"},
    };
    return cases;
}
} // namespace
std::optional<EXIFMeteringMode> EXIFMeteringModes::fromRawValue(std::int64_t rawValue) {
    return find(EXIFMeteringModeCases(), rawValue);
}
std::string EXIFMeteringModes::text(EXIFMeteringMode value) {
    return nameOf(EXIFMeteringModeCases(), value);
}
const std::vector<EXIFMeteringMode>& EXIFMeteringModes::allCases() {
    static const std::vector<EXIFMeteringMode> all = [] {
        std::vector<EXIFMeteringMode> values;
        for (const auto& c : EXIFMeteringModeCases())
            values.push_back(c.value);
        return values;
    }();
    return all;
}
void to_json(nlohmann::json& j, const EXIFMeteringMode& value) {
    j = static_cast<std::int64_t>(value);
}
void from_json(const nlohmann::json& j, EXIFMeteringMode& value) {
    value = decode<EXIFMeteringMode>(j, &EXIFMeteringModes::fromRawValue, "EXIFMeteringMode");
}

namespace {
const std::vector<Case<EXIFLightSource>>& EXIFLightSourceCases() {
    using E = EXIFLightSource;
    static const std::vector<Case<E>> cases{
        {E::Unknown, "Unknown"},
        {E::Daylight, "Daylight"},
        {E::Fluorescent, "Fluorescent"},
        {E::Tungsten, "Tungsten"},
        {E::Flash, "Flash"},
        {E::FineWeather, "FineWeather"},
        {E::CloudyWeather, "CloudyWeather"},
        {E::Shade, "Shade"},
        {E::DaylightFluorescent, "DaylightFluorescent"},
        {E::DayWhiteFluorescent, "DayWhiteFluorescent"},
        {E::CoolWhiteFluorescent, "CoolWhiteFluorescent"},
        {E::WhiteFluorescent, "WhiteFluorescent"},
        {E::StandardLightA, "StandardLightA"},
        {E::StandardLightB, "StandardLightB"},
        {E::StandardLightC, "StandardLightC"},
        {E::D55, "D55"},
        {E::D65, "D65"},
        {E::D75, "D75"},
        {E::D50, "D50"},
        {E::ISOStudioTungsten, "ISOStudioTungsten"},
        {E::OtherLightSource, "OtherLightSource"},
    };
    return cases;
}
} // namespace
std::optional<EXIFLightSource> EXIFLightSources::fromRawValue(std::int64_t rawValue) {
    return find(EXIFLightSourceCases(), rawValue);
}
const std::vector<EXIFLightSource>& EXIFLightSources::allCases() {
    static const std::vector<EXIFLightSource> all = [] {
        std::vector<EXIFLightSource> values;
        for (const auto& c : EXIFLightSourceCases())
            values.push_back(c.value);
        return values;
    }();
    return all;
}
void to_json(nlohmann::json& j, const EXIFLightSource& value) {
    j = static_cast<std::int64_t>(value);
}
void from_json(const nlohmann::json& j, EXIFLightSource& value) {
    value = decode<EXIFLightSource>(j, &EXIFLightSources::fromRawValue, "EXIFLightSource");
}

namespace {
const std::vector<Case<EXIFColorSpace>>& EXIFColorSpaceCases() {
    using E = EXIFColorSpace;
    static const std::vector<Case<E>> cases{
        {E::Unknown, "Unknown"},
        {E::sRGB, "sRGB"},
        {E::AdobeRGB, "AdobeRGB"},
        {E::Uncalibrated, "Uncalibrated"},
    };
    return cases;
}
} // namespace
std::optional<EXIFColorSpace> EXIFColorSpaces::fromRawValue(std::int64_t rawValue) {
    return find(EXIFColorSpaceCases(), rawValue);
}
void to_json(nlohmann::json& j, const EXIFColorSpace& value) {
    j = static_cast<std::int64_t>(value);
}
void from_json(const nlohmann::json& j, EXIFColorSpace& value) {
    value = decode<EXIFColorSpace>(j, &EXIFColorSpaces::fromRawValue, "EXIFColorSpace");
}

namespace {
const std::vector<Case<EXIFExposureMode>>& EXIFExposureModeCases() {
    using E = EXIFExposureMode;
    static const std::vector<Case<E>> cases{
        {E::Auto, "Auto"},
        {E::Manual, "Manual"},
        {E::AutoBracket, "AutoBracket"},
    };
    return cases;
}
} // namespace
std::optional<EXIFExposureMode> EXIFExposureModes::fromRawValue(std::int64_t rawValue) {
    return find(EXIFExposureModeCases(), rawValue);
}
std::string EXIFExposureModes::text(EXIFExposureMode value) {
    return nameOf(EXIFExposureModeCases(), value);
}
const std::vector<EXIFExposureMode>& EXIFExposureModes::allCases() {
    static const std::vector<EXIFExposureMode> all = [] {
        std::vector<EXIFExposureMode> values;
        for (const auto& c : EXIFExposureModeCases())
            values.push_back(c.value);
        return values;
    }();
    return all;
}
void to_json(nlohmann::json& j, const EXIFExposureMode& value) {
    j = static_cast<std::int64_t>(value);
}
void from_json(const nlohmann::json& j, EXIFExposureMode& value) {
    value = decode<EXIFExposureMode>(j, &EXIFExposureModes::fromRawValue, "EXIFExposureMode");
}

namespace {
const std::vector<Case<EXIFSceneType>>& EXIFSceneTypeCases() {
    using E = EXIFSceneType;
    static const std::vector<Case<E>> cases{
        {E::Unknown, "Unknown"},
        {E::DirectlyPhotographed, "DirectlyPhotographed"},
    };
    return cases;
}
} // namespace
std::optional<EXIFSceneType> EXIFSceneTypes::fromRawValue(std::int64_t rawValue) {
    return find(EXIFSceneTypeCases(), rawValue);
}
void to_json(nlohmann::json& j, const EXIFSceneType& value) {
    j = static_cast<std::int64_t>(value);
}
void from_json(const nlohmann::json& j, EXIFSceneType& value) {
    value = decode<EXIFSceneType>(j, &EXIFSceneTypes::fromRawValue, "EXIFSceneType");
}

namespace {
const std::vector<Case<EXIFSceneCaptureType>>& EXIFSceneCaptureTypeCases() {
    using E = EXIFSceneCaptureType;
    static const std::vector<Case<E>> cases{
        {E::Standard, "Standard"},
        {E::Landscape, "Landscape"},
        {E::Portrait, "Portrait"},
        {E::NightScene, "NightScene"},
    };
    return cases;
}
} // namespace
std::optional<EXIFSceneCaptureType> EXIFSceneCaptureTypes::fromRawValue(std::int64_t rawValue) {
    return find(EXIFSceneCaptureTypeCases(), rawValue);
}
void to_json(nlohmann::json& j, const EXIFSceneCaptureType& value) {
    j = static_cast<std::int64_t>(value);
}
void from_json(const nlohmann::json& j, EXIFSceneCaptureType& value) {
    value = decode<EXIFSceneCaptureType>(j, &EXIFSceneCaptureTypes::fromRawValue, "EXIFSceneCaptureType");
}

namespace {
const std::vector<Case<EXIFCustomRendered>>& EXIFCustomRenderedCases() {
    using E = EXIFCustomRendered;
    static const std::vector<Case<E>> cases{
        {E::NormalProcess, "NormalProcess"}, {E::CustomProcess, "CustomProcess"},
        {E::AppleUnknown, "AppleUnknown"},   {E::HDR, "HDR"},
        {E::AppleUnknown2, "AppleUnknown2"}, {E::AppleUnknown3, "AppleUnknown3"},
        {E::Panorama, "Panorama"},           {E::AppleUnknown4, "AppleUnknown4"},
        {E::Portrait, "Portrait"},           {E::ApplePortrait, "ApplePortrait"},
    };
    return cases;
}
} // namespace
std::optional<EXIFCustomRendered> EXIFCustomRendereds::fromRawValue(std::int64_t rawValue) {
    return find(EXIFCustomRenderedCases(), rawValue);
}
void to_json(nlohmann::json& j, const EXIFCustomRendered& value) {
    j = static_cast<std::int64_t>(value);
}
void from_json(const nlohmann::json& j, EXIFCustomRendered& value) {
    value = decode<EXIFCustomRendered>(j, &EXIFCustomRendereds::fromRawValue, "EXIFCustomRendered");
}

namespace {
const std::vector<Case<EXIFFocalPlaneResolutionUnit>>& EXIFFocalPlaneResolutionUnitCases() {
    using E = EXIFFocalPlaneResolutionUnit;
    static const std::vector<Case<E>> cases{
        {E::NoAbsoluteUnit, "NoAbsoluteUnit"}, {E::Inch, "Inch"},
        {E::Centimeter, "Centimeter"},         {E::Millimeter, "Millimeter"},
        {E::Micrometer, "Micrometer"},
    };
    return cases;
}
} // namespace
std::optional<EXIFFocalPlaneResolutionUnit>
EXIFFocalPlaneResolutionUnits::fromRawValue(std::int64_t rawValue) {
    return find(EXIFFocalPlaneResolutionUnitCases(), rawValue);
}
void to_json(nlohmann::json& j, const EXIFFocalPlaneResolutionUnit& value) {
    j = static_cast<std::int64_t>(value);
}
void from_json(const nlohmann::json& j, EXIFFocalPlaneResolutionUnit& value) {
    value = decode<EXIFFocalPlaneResolutionUnit>(j, &EXIFFocalPlaneResolutionUnits::fromRawValue,
                                                 "EXIFFocalPlaneResolutionUnit");
}

namespace {
const std::vector<Case<EXIFWhiteBalance>>& EXIFWhiteBalanceCases() {
    using E = EXIFWhiteBalance;
    static const std::vector<Case<E>> cases{
        {E::Auto, "Auto"},
        {E::Manual, "Manual"},
    };
    return cases;
}
} // namespace
std::optional<EXIFWhiteBalance> EXIFWhiteBalances::fromRawValue(std::int64_t rawValue) {
    return find(EXIFWhiteBalanceCases(), rawValue);
}
const std::vector<EXIFWhiteBalance>& EXIFWhiteBalances::allCases() {
    static const std::vector<EXIFWhiteBalance> all = [] {
        std::vector<EXIFWhiteBalance> values;
        for (const auto& c : EXIFWhiteBalanceCases())
            values.push_back(c.value);
        return values;
    }();
    return all;
}
void to_json(nlohmann::json& j, const EXIFWhiteBalance& value) {
    j = static_cast<std::int64_t>(value);
}
void from_json(const nlohmann::json& j, EXIFWhiteBalance& value) {
    value = decode<EXIFWhiteBalance>(j, &EXIFWhiteBalances::fromRawValue, "EXIFWhiteBalance");
}

namespace {
const std::vector<Case<EXIFSensingMethod>>& EXIFSensingMethodCases() {
    using E = EXIFSensingMethod;
    static const std::vector<Case<E>> cases{
        {E::NotDefined, "NotDefined"},
        {E::OneChipColorAreaSensor, "OneChipColorAreaSensor"},
        {E::TwoChipColorAreaSensor, "TwoChipColorAreaSensor"},
        {E::ThreeChipColorAreaSensor, "ThreeChipColorAreaSensor"},
        {E::ColorSequentialAreaSensor, "ColorSequentialAreaSensor"},
        {E::TrilinearSensor, "TrilinearSensor"},
        {E::ColorSequentialLinearSensor, "ColorSequentialLinearSensor"},
    };
    return cases;
}
} // namespace
std::optional<EXIFSensingMethod> EXIFSensingMethods::fromRawValue(std::int64_t rawValue) {
    return find(EXIFSensingMethodCases(), rawValue);
}
void to_json(nlohmann::json& j, const EXIFSensingMethod& value) {
    j = static_cast<std::int64_t>(value);
}
void from_json(const nlohmann::json& j, EXIFSensingMethod& value) {
    value = decode<EXIFSensingMethod>(j, &EXIFSensingMethods::fromRawValue, "EXIFSensingMethod");
}

namespace {
const std::vector<Case<EXIFFlashCode>>& EXIFFlashCodeCases() {
    using E = EXIFFlashCode;
    static const std::vector<Case<E>> cases{
        {E::NoFlash, "NoFlash"},
        {E::Fired, "Fired"},
        {E::FiredReturnLightNotDetected, "FiredReturnLightNotDetected"},
        {E::FiredReturnLightDetected, "FiredReturnLightDetected"},
        {E::OnDidNotFire, "OnDidNotFire"},
        {E::OnFired, "OnFired"},
        {E::OnFiredReturnLightNotDetected, "OnFiredReturnLightNotDetected"},
        {E::OnFiredReturnLightDetected, "OnFiredReturnLightDetected"},
        {E::OffDidNotFire, "OffDidNotFire"},
        {E::OffDidNotFireReturnLightNotDetected, "OffDidNotFireReturnLightNotDetected"},
        {E::AutoDidNotFire, "AutoDidNotFire"},
        {E::AutoFired, "AutoFired"},
        {E::AutoFiredReturnLightNotDetected, "AutoFiredReturnLightNotDetected"},
        {E::AutoFiredReturnLightDetected, "AutoFiredReturnLightDetected"},
        {E::NoFlashFunction, "NoFlashFunction"},
        {E::OffNoFlashFunction, "OffNoFlashFunction"},
        {E::FiredRedEyeReduction, "FiredRedEyeReduction"},
        {E::FiredRedEyeReductionReturnLightNotDetected, "FiredRedEyeReductionReturnLightNotDetected"},
        {E::FiredRedEyeReductionReturnLightDetected, "FiredRedEyeReductionReturnLightDetected"},
        {E::OnFiredRedEyeReduction, "OnFiredRedEyeReduction"},
        {E::OnFiredRedEyeReductionReturnLightNotDetected, "OnFiredRedEyeReductionReturnLightNotDetected"},
        {E::OnFiredRedEyeReductionReturnLightDetected, "OnFiredRedEyeReductionReturnLightDetected"},
        {E::OffRedEyeReduction, "OffRedEyeReduction"},
        {E::AutoDidNotFireRedEyeReduction, "AutoDidNotFireRedEyeReduction"},
        {E::AutoFiredRedEyeReduction, "AutoFiredRedEyeReduction"},
        {E::AutoFiredRedEyeReductionReductionReturnLightNotDetected,
         "AutoFiredRedEyeReductionReductionReturnLightNotDetected"},
        {E::AutoFiredRedEyeReductionReductionReturnLightDetected,
         "AutoFiredRedEyeReductionReductionReturnLightDetected"},
    };
    return cases;
}
} // namespace
std::optional<EXIFFlashCode> EXIFFlashCodes::fromRawValue(std::int64_t rawValue) {
    return find(EXIFFlashCodeCases(), rawValue);
}
void to_json(nlohmann::json& j, const EXIFFlashCode& value) {
    j = static_cast<std::int64_t>(value);
}
void from_json(const nlohmann::json& j, EXIFFlashCode& value) {
    value = decode<EXIFFlashCode>(j, &EXIFFlashCodes::fromRawValue, "EXIFFlashCode");
}

} // namespace CatalogKit
