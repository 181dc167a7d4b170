#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CatalogKit/Adjustments/AdjustmentProtocols.h"
#include "CatalogKit/Adjustments/CCTEstimate.h"
#include "CatalogKit/Utils/EXIFEnumerations.h"

namespace CatalogKit {

// The white-balance preset; its text is its raw value.
enum class WhiteBalance { custom, asShot, shade, cloudy, auto_, daylight, tungsten, fluorescent, flash };
namespace WhiteBalances {
const std::vector<WhiteBalance>& allCases();
std::string rawValue(WhiteBalance value);
// Exact, case-sensitive match only.
std::optional<WhiteBalance> fromRawValue(const std::string& text);
} // namespace WhiteBalances
void to_json(nlohmann::json& j, const WhiteBalance& value);
void from_json(const nlohmann::json& j, WhiteBalance& value);

// How the values of a white balance are to be read.
enum class WBModel {
    TemperatureAndTint,
    ApertureNaturalGray,
    ApertureSkinTones,
    RGBTemperatureAndTint,
    XYZCaptureOneRAW,
    XYZCaptureOneJPEG,
};
namespace WBModels {
const std::vector<WBModel>& allCases();
std::string rawValue(WBModel value);
std::optional<WBModel> fromRawValue(const std::string& text);
std::string localizationKey(WBModel value);
std::string translatorComment(WBModel value);
// The localised name, the key itself when the kit's table lacks it.
std::string description(WBModel value);
} // namespace WBModels
void to_json(nlohmann::json& j, const WBModel& value);
void from_json(const nlohmann::json& j, WBModel& value);

// The name of an EXIF light source ("Daylight").
std::string lightSourceName(EXIFLightSource source);

// The colour picked with Aperture's grey or skin tool.
struct WBModelColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const WBModelColor&, const WBModelColor&) = default;
};

// A white point in CIE XYZ, single precision as the XYZ models store it.
using WBWhitePoint = std::array<float, 3>;

// The white balance of a development record. Setting a value switches the
// model to the one that reads it.
class PhotoDevelopmentAdjustmentWB : public AdjustmentGroup {
public:
    PhotoDevelopmentAdjustmentWB() = default;

    bool isEnabled() const override { return isEnabled_; }
    void setIsEnabled(bool value) { isEnabled_ = value; }
    bool isModified() const override;

    WBModel wbModel() const { return _wbModel; }

    const std::optional<double>& temperature() const { return temperature_; }
    void setTemperature(std::optional<double> value);
    const std::optional<double>& tint() const { return tint_; }
    void setTint(std::optional<double> value);
    const std::optional<double>& skinWarmth() const { return skinWarmth_; }
    void setSkinWarmth(std::optional<double> value);
    const std::optional<double>& grayWarmth() const { return grayWarmth_; }
    void setGrayWarmth(std::optional<double> value);

    const std::optional<WBWhitePoint>& xyzRAW() const { return _xyz; }
    void setXyzRAW(std::optional<WBWhitePoint> point);
    const std::optional<WBWhitePoint>& xyzJPEG() const { return _xyz; }
    // A new point first sets temperature and tint to 0.
    void setXyzJPEG(std::optional<WBWhitePoint> point);

    // The temperature on the slider scale (5000 K is 0, 100 K per step).
    std::optional<double> effectiveTemperature() const;
    void setEffectiveTemperature(std::optional<double> value);
    const std::optional<double>& effectiveTint() const { return tint_; }
    void setEffectiveTint(std::optional<double> value);

    bool isAsShot() const;
    bool isEffectivelyModified() const;
    std::string shortDescription() const;

    static double sliderTemperature(double kelvin) { return (kelvin - 5000) / 100; }
    static double kelvin(double sliderTemperature) { return sliderTemperature * 100 + 5000; }

    // The estimator behind the XYZ models' temperature; tests replace it.
    using CCTEstimator = std::function<std::optional<CCTEstimate>(double u, double v)>;
    static void setCCTEstimator(CCTEstimator estimator);

    WhiteBalance whiteBalance = WhiteBalance::asShot;
    std::optional<WBModelColor> modelColor;

    // The model's name and the temperature and tint as the texts show them.
    std::string textPrefix() const;
    bool usesXYZ() const;

private:
    bool isEnabled_ = false;
    WBModel _wbModel = WBModel::TemperatureAndTint;
    std::optional<WBWhitePoint> _xyz;
    std::optional<double> temperature_;
    std::optional<double> tint_;
    std::optional<double> skinWarmth_;
    std::optional<double> grayWarmth_;
};

// The camera's own white-balance mode and light source.
struct PhotoDevelopmentAdjustmentCameraWB {
    std::optional<EXIFWhiteBalance> cameraWB;
    std::optional<EXIFLightSource> lightSource;
    bool hasCameraWB() const { return cameraWB.has_value(); }
    std::string description() const;
};

} // namespace CatalogKit
