#include "CatalogKit/Conversion/MigrationMLModels.h"

#include <exception>
#include <mutex>
#include <utility>

#include "CatalogKit/TavikCatalogKitModule.h"

namespace CatalogKit {

namespace {

struct CorrectionSlot {
    std::mutex mutex;
    WhiteBalanceMLModel::CameraCorrection correction;
};
CorrectionSlot& correctionSlot() {
    static CorrectionSlot slot;
    return slot;
}

std::optional<XYZWhitePoint> correctForCamera(const std::string& path, const XYZWhitePoint& point) {
    WhiteBalanceMLModel::CameraCorrection correction;
    {
        auto& slot = correctionSlot();
        std::lock_guard lock(slot.mutex);
        correction = slot.correction;
    }
    return correction ? correction(path, point) : cameraCorrectedWhitePoint(path, point);
}

double lightSourceTemperature(const std::optional<EXIFLightSource>& source) {
    if (!source)
        return 5500;
    using E = EXIFLightSource;
    switch (*source) {
    case E::Unknown:
        return 5800;
    case E::Daylight:
        return 5200;
    case E::Fluorescent:
        return 3714;
    case E::Tungsten:
        return 3200;
    case E::Flash:
        return 6333;
    case E::FineWeather:
        return 5200;
    case E::CloudyWeather:
        return 6000;
    case E::Shade:
        return 7000;
    case E::DaylightFluorescent:
        return 7100;
    case E::DayWhiteFluorescent:
        return 5400;
    case E::CoolWhiteFluorescent:
        return 4500;
    case E::WhiteFluorescent:
        return 3700;
    case E::StandardLightA:
    case E::StandardLightB:
    case E::StandardLightC:
    case E::D55:
    case E::D65:
    case E::D75:
    case E::D50:
    case E::ISOStudioTungsten:
        return 3200;
    case E::OtherLightSource:
        return 5800;
    }
    return 5500;
}

struct TemperatureAndTint {
    double temperature;
    double tint;
};

// The record's own white balance when it changes the image, else the
// temperature of the light source the camera recorded.
TemperatureAndTint sourceTemperatureAndTint(const PhotoDevelopmentAdjustment& adjustment) {
    const auto& wb = adjustment.color.wb;
    if (wb.isModified())
        return {wb.temperature().value_or(5500), wb.tint().value_or(0)};
    return {lightSourceTemperature(adjustment.cameraWB.lightSource), 0};
}

double cameraFeature(CameraMake make) {
    return static_cast<double>(static_cast<std::int64_t>(make));
}

std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

void WhiteBalanceMLModel::setCameraCorrection(CameraCorrection correction) {
    auto& slot = correctionSlot();
    std::lock_guard lock(slot.mutex);
    slot.correction = std::move(correction);
}

std::optional<XYZWhitePoint>
WhiteBalanceMLModel::allXYZPredictions(const std::optional<PhotoDevelopmentAdjustment>& adjustment,
                                       CameraMake cameraMake) const {
    if (!adjustment)
        return std::nullopt;
    try {
        const auto [temperature, tint] = sourceTemperatureAndTint(*adjustment);
        const double exposure = adjustment->light.exposure.value_or(0);
        const double make = cameraFeature(cameraMake);
        auto x = predictX(make, temperature, tint, exposure);
        if (!x)
            return std::nullopt;
        auto z = predictZ(make, temperature, tint, exposure);
        if (!z)
            return std::nullopt;
        return XYZWhitePoint{*x, 1, *z, 1};
    } catch (...) {
        catalogKitLogger()->error("Failed to invoke ML models because of error: {}",
                                  errorText(std::current_exception()));
        throw;
    }
}

std::optional<XYZWhitePoint> WhiteBalanceMLModel::allXYZCameraCorrectedPredictions(
    const std::optional<PhotoDevelopmentAdjustment>& adjustment, CameraMake cameraMake,
    const std::optional<std::string>& path) const {
    if (!adjustment || !path)
        return std::nullopt;
    try {
        const auto [temperature, tint] = sourceTemperatureAndTint(*adjustment);
        const double exposure = adjustment->light.exposure.value_or(0);
        const double make = cameraFeature(cameraMake);
        auto x = predictCameraCorrectedX(make, temperature, tint, exposure);
        if (!x)
            return std::nullopt;
        auto z = predictCameraCorrectedZ(make, temperature, tint, exposure);
        if (!z)
            return std::nullopt;
        if (auto corrected = correctForCamera(*path, XYZWhitePoint{*x, 1, *z, 1}))
            return corrected;
        return allXYZPredictions(adjustment, cameraMake);
    } catch (...) {
        catalogKitLogger()->error("Failed to invoke Camera Corrected ML models because of error: {}",
                                  errorText(std::current_exception()));
        throw;
    }
}

ExposurePredictions
ExposureMLModel::allPredictions(const std::optional<PhotoDevelopmentAdjustment>& adjustment) const {
    if (!adjustment)
        return {};
    try {
        const auto [temperature, tint] = sourceTemperatureAndTint(*adjustment);
        const double e = adjustment->light.exposure.value_or(0);
        const double c = adjustment->light.contrast.value_or(0);
        const double s = adjustment->color.saturation.value_or(0);
        const double v = adjustment->color.vibrance.value_or(0);
        auto exposure = predictExposure(temperature, tint, e, c);
        auto contrast = predictContrast(temperature, tint, e, c);
        auto saturation = predictSaturation(temperature, tint, e, s, v);
        auto vibrance = predictVibrance(temperature, tint, e, s, v);
        return {exposure.value_or(e), contrast.value_or(c), saturation.value_or(s), vibrance.value_or(v)};
    } catch (...) {
        catalogKitLogger()->error("Failed to invoke ML models because of error: {}",
                                  errorText(std::current_exception()));
        throw;
    }
}

DynamicRangePredictions
DynamicRangeMLModel::allPredictions(const std::optional<PhotoDevelopmentAdjustment>& adjustment) const {
    if (!adjustment)
        return {};
    try {
        const auto& light = adjustment->light;
        const double e = light.exposure.value_or(0);
        const double br = light.brightness.value_or(0);
        const double h = light.highlights.value_or(0);
        const double s = light.shadows.value_or(0);
        const double b = light.blacks.value_or(0);
        const double w = light.whites.value_or(0);
        auto highlights = predictHighlights(e, br, h, s, b, w);
        auto shadows = predictShadows(e, br, h, s, b, w);
        auto whites = predictWhites(e, br, h, s, b, w);
        auto blacks = predictBlacks(e, br, h, s, b, w);
        return {highlights.value_or(h), shadows.value_or(s), blacks.value_or(b), whites.value_or(w)};
    } catch (...) {
        catalogKitLogger()->error("Failed to invoke ML models because of error: {}",
                                  errorText(std::current_exception()));
        throw;
    }
}

std::optional<double> ExposureGreyMLModel::predictExposure(const ColorMix& mix, double exposure,
                                                           double contrast) const {
    return predictExposure(mix.redValue, mix.greenValue, mix.blueValue, mix.cyanValue, mix.yellowValue,
                           mix.magentaValue, mix.orangeValue, mix.purpleValue, exposure, contrast);
}

} // namespace CatalogKit
