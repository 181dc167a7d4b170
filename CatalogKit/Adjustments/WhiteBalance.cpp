#include "CatalogKit/Adjustments/WhiteBalance.h"

#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "CatalogKit/Adjustments/AdjustmentGeometry.h"
#include "CatalogKit/Catalogs/DecodingError.h"
#include "CatalogKit/TavikCatalogKitModule.h"

namespace CatalogKit {

namespace {

struct WhiteBalanceCase {
    WhiteBalance value;
    const char* text;
};
constexpr WhiteBalanceCase kWhiteBalances[] = {
    {WhiteBalance::custom, "Custom"},     {WhiteBalance::asShot, "As Shot"},
    {WhiteBalance::shade, "Shade"},       {WhiteBalance::cloudy, "Cloudy"},
    {WhiteBalance::auto_, "Auto"},        {WhiteBalance::daylight, "Daylight"},
    {WhiteBalance::tungsten, "Tungsten"}, {WhiteBalance::fluorescent, "Fluorescent"},
    {WhiteBalance::flash, "Flash"},
};

struct WBModelCase {
    WBModel value;
    const char* text;
    const char* key;
    const char* comment;
};
constexpr WBModelCase kWBModels[] = {
    {WBModel::TemperatureAndTint, "temp", "WBModel.TempTint",
     "The name of the WB model for temperature and tint"},
    {WBModel::ApertureNaturalGray, "natural grey", "WBModel.NaturalGrey",
     "The name of the WB model used in Aperture for natural grey"},
    {WBModel::ApertureSkinTones, "skin", "WBModel.SkinTones",
     "The name of the WB model used in Aperture for Skin tones"},
    {WBModel::RGBTemperatureAndTint, "inc", "WBModel.RGBTemperatureAndTint",
     "The name of the WB model for RGB temperature and tint"},
    {WBModel::XYZCaptureOneRAW, "xyz.RAW", "WBModel.XYZTriStimulus.RAW",
     "The name of the WB model for XYZ TriStimulus (RAW)"},
    {WBModel::XYZCaptureOneJPEG, "xyz.JPEG", "WBModel.XYZTriStimulus.JPEG",
     "The name of the WB model for XYZ TriStimulus (JPEG)"},
};

const WBModelCase& modelCase(WBModel value) {
    for (const auto& c : kWBModels)
        if (c.value == value)
            return c;
    return kWBModels[0];
}

struct EstimatorSlot {
    std::mutex mutex;
    PhotoDevelopmentAdjustmentWB::CCTEstimator estimator;
};
EstimatorSlot& estimatorSlot() {
    static EstimatorSlot slot;
    return slot;
}

std::optional<CCTEstimate> runEstimator(double u, double v) {
    PhotoDevelopmentAdjustmentWB::CCTEstimator estimator;
    {
        auto& slot = estimatorSlot();
        std::lock_guard lock(slot.mutex);
        estimator = slot.estimator;
    }
    return estimator ? estimator(u, v) : estimateCCT(u, v);
}

std::string yesNo(bool value) {
    return value ? "yes" : "no";
}

std::string optionalText(const char* format, const std::optional<double>& value) {
    return value ? formatNumber(format, *value) : "-";
}

} // namespace

const std::vector<WhiteBalance>& WhiteBalances::allCases() {
    static const std::vector<WhiteBalance> all = [] {
        std::vector<WhiteBalance> values;
        for (const auto& c : kWhiteBalances)
            values.push_back(c.value);
        return values;
    }();
    return all;
}

std::string WhiteBalances::rawValue(WhiteBalance value) {
    for (const auto& c : kWhiteBalances)
        if (c.value == value)
            return c.text;
    return "As Shot";
}

std::optional<WhiteBalance> WhiteBalances::fromRawValue(const std::string& text) {
    for (const auto& c : kWhiteBalances)
        if (text == c.text)
            return c.value;
    return std::nullopt;
}

void to_json(nlohmann::json& j, const WhiteBalance& value) {
    j = WhiteBalances::rawValue(value);
}

void from_json(const nlohmann::json& j, WhiteBalance& value) {
    if (!j.is_string())
        throw DecodingError(DecodingError::Code::typeMismatch, "WhiteBalance", {},
                            "WhiteBalance is not a text");
    auto decoded = WhiteBalances::fromRawValue(j.get<std::string>());
    if (!decoded)
        throw DecodingError(DecodingError::Code::dataCorrupted, "WhiteBalance", {},
                            "Unknown WhiteBalance " + j.get<std::string>());
    value = *decoded;
}

const std::vector<WBModel>& WBModels::allCases() {
    static const std::vector<WBModel> all = [] {
        std::vector<WBModel> values;
        for (const auto& c : kWBModels)
            values.push_back(c.value);
        return values;
    }();
    return all;
}

std::string WBModels::rawValue(WBModel value) {
    return modelCase(value).text;
}

std::optional<WBModel> WBModels::fromRawValue(const std::string& text) {
    for (const auto& c : kWBModels)
        if (text == c.text)
            return c.value;
    return std::nullopt;
}

std::string WBModels::localizationKey(WBModel value) {
    return modelCase(value).key;
}

std::string WBModels::translatorComment(WBModel value) {
    return modelCase(value).comment;
}

std::string WBModels::description(WBModel value) {
    const auto& c = modelCase(value);
    return catalogKitBundle().localizedString(c.key, c.key, c.comment);
}

void to_json(nlohmann::json& j, const WBModel& value) {
    j = WBModels::rawValue(value);
}

void from_json(const nlohmann::json& j, WBModel& value) {
    if (!j.is_string())
        throw DecodingError(DecodingError::Code::typeMismatch, "WBModel", {}, "WBModel is not a text");
    auto decoded = WBModels::fromRawValue(j.get<std::string>());
    if (!decoded)
        throw DecodingError(DecodingError::Code::dataCorrupted, "WBModel", {},
                            "Unknown WBModel " + j.get<std::string>());
    value = *decoded;
}

std::string lightSourceName(EXIFLightSource source) {
    using E = EXIFLightSource;
    switch (source) {
    case E::Unknown:
        return "Unknown";
    case E::Daylight:
        return "Daylight";
    case E::Fluorescent:
        return "Fluorescent";
    case E::Tungsten:
        return "Tungsten";
    case E::Flash:
        return "Flash";
    case E::FineWeather:
        return "FineWeather";
    case E::CloudyWeather:
        return "CloudyWeather";
    case E::Shade:
        return "Shade";
    case E::DaylightFluorescent:
        return "DaylightFluorescent";
    case E::DayWhiteFluorescent:
        return "DayWhiteFluorescent";
    case E::CoolWhiteFluorescent:
        return "CoolWhiteFluorescent";
    case E::WhiteFluorescent:
        return "WhiteFluorescent";
    case E::StandardLightA:
        return "StandardLightA";
    case E::StandardLightB:
        return "StandardLightB";
    case E::StandardLightC:
        return "StandardLightC";
    case E::D55:
        return "D55";
    case E::D65:
        return "D65";
    case E::D75:
        return "D75";
    case E::D50:
        return "D50";
    case E::ISOStudioTungsten:
        return "ISOStudioTungsten";
    case E::OtherLightSource:
        return "OtherLightSource";
    }
    return "Unknown";
}

void PhotoDevelopmentAdjustmentWB::setCCTEstimator(CCTEstimator estimator) {
    auto& slot = estimatorSlot();
    std::lock_guard lock(slot.mutex);
    slot.estimator = std::move(estimator);
}

void PhotoDevelopmentAdjustmentWB::setTemperature(std::optional<double> value) {
    temperature_ = value;
    _wbModel = WBModel::TemperatureAndTint;
}

void PhotoDevelopmentAdjustmentWB::setTint(std::optional<double> value) {
    tint_ = value;
    _wbModel = WBModel::TemperatureAndTint;
}

void PhotoDevelopmentAdjustmentWB::setSkinWarmth(std::optional<double> value) {
    skinWarmth_ = value;
    _wbModel = WBModel::ApertureSkinTones;
}

void PhotoDevelopmentAdjustmentWB::setGrayWarmth(std::optional<double> value) {
    grayWarmth_ = value;
    _wbModel = WBModel::ApertureNaturalGray;
}

void PhotoDevelopmentAdjustmentWB::setXyzRAW(std::optional<WBWhitePoint> point) {
    _xyz = point;
    _wbModel = WBModel::XYZCaptureOneRAW;
}

void PhotoDevelopmentAdjustmentWB::setXyzJPEG(std::optional<WBWhitePoint> point) {
    if (point) {
        temperature_ = 0.0;
        tint_ = 0.0;
    }
    _xyz = point;
    _wbModel = WBModel::XYZCaptureOneJPEG;
}

void PhotoDevelopmentAdjustmentWB::setEffectiveTemperature(std::optional<double> value) {
    temperature_ = value;
    _wbModel = WBModel::RGBTemperatureAndTint;
}

void PhotoDevelopmentAdjustmentWB::setEffectiveTint(std::optional<double> value) {
    tint_ = value;
    _wbModel = WBModel::RGBTemperatureAndTint;
}

bool PhotoDevelopmentAdjustmentWB::usesXYZ() const {
    return _wbModel == WBModel::XYZCaptureOneRAW || _wbModel == WBModel::XYZCaptureOneJPEG;
}

std::optional<double> PhotoDevelopmentAdjustmentWB::effectiveTemperature() const {
    switch (_wbModel) {
    case WBModel::TemperatureAndTint:
    case WBModel::ApertureNaturalGray:
    case WBModel::ApertureSkinTones:
        if (!temperature_)
            return std::nullopt;
        return sliderTemperature(*temperature_);
    case WBModel::RGBTemperatureAndTint:
        return temperature_;
    case WBModel::XYZCaptureOneRAW:
    case WBModel::XYZCaptureOneJPEG:
        break;
    }
    if (temperature_)
        return temperature_;
    if (!_xyz)
        return std::nullopt;
    const double X = (*_xyz)[0];
    const double Y = (*_xyz)[1];
    const double Z = (*_xyz)[2];
    double u = 0.19782944951777845;
    double v = 0.3122214454942573;
    if (!(X == 0 && Y == 0 && Z == 0)) {
        const double d = X + 15 * Y + 3 * Z;
        u = 4 * X / d;
        v = 6 * Y / d;
    }
    auto cct = runEstimator(u, v);
    if (!cct)
        return std::nullopt;
    return sliderTemperature(cct->temperature);
}

bool PhotoDevelopmentAdjustmentWB::isModified() const {
    if (whiteBalance == WhiteBalance::asShot)
        return false;
    switch (_wbModel) {
    case WBModel::TemperatureAndTint:
        return temperature_ && tint_;
    case WBModel::ApertureNaturalGray:
        return grayWarmth_ && modelColor;
    case WBModel::ApertureSkinTones:
        return skinWarmth_ && modelColor;
    case WBModel::RGBTemperatureAndTint:
        return temperature_ && tint_ && (*temperature_ != 0 || *tint_ != 0);
    case WBModel::XYZCaptureOneRAW:
    case WBModel::XYZCaptureOneJPEG:
        return _xyz.has_value();
    }
    return false;
}

bool PhotoDevelopmentAdjustmentWB::isAsShot() const {
    return !isEnabled_ || whiteBalance == WhiteBalance::asShot;
}

bool PhotoDevelopmentAdjustmentWB::isEffectivelyModified() const {
    auto temperature = effectiveTemperature();
    return temperature && tint_ && (*temperature != 0 || *tint_ != 0);
}

std::string PhotoDevelopmentAdjustmentWB::textPrefix() const {
    // "As Shot[temp], Te: ..., Ti: ..." or the XYZ form, shared with the colour text.
    std::string text = WhiteBalances::rawValue(whiteBalance) + "[" + WBModels::rawValue(_wbModel) + "]";
    if (usesXYZ()) {
        const double X = _xyz ? (*_xyz)[0] : 0.0;
        const double Z = _xyz ? (*_xyz)[2] : 0.0;
        text += ", X:" + formatNumber("%.3f", X) + ", Y:1.0, Z:" + formatNumber("%.3f", Z);
        return text;
    }
    if (_wbModel == WBModel::RGBTemperatureAndTint)
        text += ", Te: " + optionalText("%9.3f", effectiveTemperature());
    else
        text += ", Te: " + optionalText("%9.0f", temperature_);
    text += ", Ti: " + optionalText("%9.3f", tint_);
    return text;
}

std::string PhotoDevelopmentAdjustmentWB::shortDescription() const {
    std::string text = "WB[" + yesNo(isEnabled_) + "], " + textPrefix();
    if (usesXYZ())
        text += ", Te (est): " + optionalText("%9.0f", temperature_) +
                ", Ti(est): " + optionalText("%9.3f", tint_);
    return text;
}

std::string PhotoDevelopmentAdjustmentCameraWB::description() const {
    std::string text = "cameraWB: ";
    if (cameraWB)
        text += *cameraWB == EXIFWhiteBalance::Auto ? "Auto" : "Manual";
    else
        text += "-";
    text += ", lightSource: ";
    text += lightSource ? lightSourceName(*lightSource) : "-";
    return text;
}

} // namespace CatalogKit
