#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CatalogKit/Adjustments/ColorMix.h"
#include "CatalogKit/Adjustments/PhotoDevelopmentAdjustment.h"

namespace CatalogKit {

// The camera maker of the EXIF group. Its raw value is what the trained
// models take as their camera feature: Unknown is -1, Other 0, Ricoh 11.
enum class CameraMake : std::int64_t;

// A white point in CIE XYZ with a fourth component.
struct XYZWhitePoint {
    double x = 0;
    double y = 0;
    double z = 0;
    double w = 0;
    friend bool operator==(const XYZWhitePoint&, const XYZWhitePoint&) = default;
};

// The white point relative to a RAW file's camera: its colour matrix applied
// to the point. None when the point is absent or the file gives no matrix.
std::optional<XYZWhitePoint> cameraCorrectedWhitePoint(const std::string& rawFilePath,
                                                       const std::optional<XYZWhitePoint>& whitePoint);

// The learnt translations of develop values from one application to another.
// Every prediction may throw; an absent answer means the model cannot tell.
class MigrationMLModel {
public:
    virtual ~MigrationMLModel() = default;
};

class WhiteBalanceMLModel : public MigrationMLModel {
public:
    virtual std::optional<double> predictTemperature(double temperature, double tint,
                                                     double exposure) const = 0;
    virtual std::optional<double> predictTint(double temperature, double tint, double exposure) const = 0;
    virtual std::optional<double> predictRGBTemperature(double temperature, double tint, double exposure,
                                                        double saturation, double vibrance) const = 0;
    virtual std::optional<double> predictRGBTint(double temperature, double tint, double exposure,
                                                 double saturation, double vibrance) const = 0;
    virtual std::optional<double> predictX(double cameraMake, double temperature, double tint,
                                           double exposure) const = 0;
    virtual std::optional<double> predictZ(double cameraMake, double temperature, double tint,
                                           double exposure) const = 0;
    virtual std::optional<double> predictIncrementalX(double temperature, double tint,
                                                      double exposure) const = 0;
    virtual std::optional<double> predictIncrementalZ(double temperature, double tint,
                                                      double exposure) const = 0;
    virtual std::optional<double> predictCameraCorrectedX(double cameraMake, double temperature, double tint,
                                                          double exposure) const = 0;
    virtual std::optional<double> predictCameraCorrectedZ(double cameraMake, double temperature, double tint,
                                                          double exposure) const = 0;

    // The target white point (x, 1, z, 1); none without a record or an answer.
    std::optional<XYZWhitePoint>
    allXYZPredictions(const std::optional<PhotoDevelopmentAdjustment>& adjustment,
                      CameraMake cameraMake) const;
    // The camera-relative white point through the RAW file's matrix, else
    // the plain prediction.
    std::optional<XYZWhitePoint>
    allXYZCameraCorrectedPredictions(const std::optional<PhotoDevelopmentAdjustment>& adjustment,
                                     CameraMake cameraMake, const std::optional<std::string>& path) const;

    // The seam to the RAW files' colour matrices; tests replace it.
    using CameraCorrection = std::function<std::optional<XYZWhitePoint>(
        const std::string& rawFilePath, const std::optional<XYZWhitePoint>& point)>;
    static void setCameraCorrection(CameraCorrection correction);
};

struct ExposurePredictions {
    double exposure = 0;
    double contrast = 0;
    double saturation = 0;
    double vibrance = 0;
    friend bool operator==(const ExposurePredictions&, const ExposurePredictions&) = default;
};

class ExposureMLModel : public MigrationMLModel {
public:
    virtual std::optional<double> predictExposure(double temperature, double tint, double exposure,
                                                  double contrast) const = 0;
    virtual std::optional<double> predictContrast(double temperature, double tint, double exposure,
                                                  double contrast) const = 0;
    virtual std::optional<double> predictSaturation(double temperature, double tint, double exposure,
                                                    double saturation, double vibrance) const = 0;
    virtual std::optional<double> predictVibrance(double temperature, double tint, double exposure,
                                                  double saturation, double vibrance) const = 0;

    // Each prediction, or the source value where a model has no answer.
    ExposurePredictions allPredictions(const std::optional<PhotoDevelopmentAdjustment>& adjustment) const;
};

struct DynamicRangePredictions {
    double highlights = 0;
    double shadows = 0;
    double blacks = 0;
    double whites = 0;
    friend bool operator==(const DynamicRangePredictions&, const DynamicRangePredictions&) = default;
};

class DynamicRangeMLModel : public MigrationMLModel {
public:
    virtual std::optional<double> predictHighlights(double exposure, double brightness, double highlights,
                                                    double shadows, double blacks, double whites) const = 0;
    virtual std::optional<double> predictShadows(double exposure, double brightness, double highlights,
                                                 double shadows, double blacks, double whites) const = 0;
    virtual std::optional<double> predictBlacks(double exposure, double brightness, double highlights,
                                                double shadows, double blacks, double whites) const = 0;
    virtual std::optional<double> predictWhites(double exposure, double brightness, double highlights,
                                                double shadows, double blacks, double whites) const = 0;

    DynamicRangePredictions allPredictions(const std::optional<PhotoDevelopmentAdjustment>& adjustment) const;
};

// The ten inputs of the black-and-white models: the grey mix's colours in
// the models' order, then exposure and contrast.
class ExposureGreyMLModel : public MigrationMLModel {
public:
    virtual std::optional<double> predictExposure(double red, double green, double blue, double cyan,
                                                  double yellow, double magenta, double orange, double purple,
                                                  double exposure, double contrast) const = 0;
    virtual std::optional<double> predictContrast(double red, double green, double blue, double cyan,
                                                  double yellow, double magenta, double orange, double purple,
                                                  double exposure, double contrast) const = 0;

    std::optional<double> predictExposure(const ColorMix& mix, double exposure, double contrast) const;
};

class ColorMixMLModel : public MigrationMLModel {
public:
    virtual std::shared_ptr<ColorMix> predictColorMix(double red, double green, double blue, double cyan,
                                                      double yellow, double magenta, double orange,
                                                      double purple, double exposure,
                                                      double contrast) const = 0;
};

// The five models a writer uses for one source and target.
class MLModelContext {
public:
    virtual ~MLModelContext() = default;
    virtual const WhiteBalanceMLModel& whiteBalanceMLModel() const = 0;
    virtual const ExposureMLModel& exposureMLModel() const = 0;
    virtual const DynamicRangeMLModel& dynamicRangeMLModel() const = 0;
    virtual const ColorMixMLModel& grayMixMLModel() const = 0;
    virtual const ExposureGreyMLModel& exposureGreyMLModel() const = 0;
};

} // namespace CatalogKit
