#pragma once

#include <memory>

#include "CatalogKit/Conversion/MigrationMLModels.h"

namespace CatalogKit {

// The models of source-target pairs without a trained model: each hands the
// source value back unchanged, and the XYZ predictions have no answer.
class EyeWhiteBalanceMLModel : public WhiteBalanceMLModel {
public:
    std::optional<double> predictTemperature(double temperature, double, double) const override {
        return temperature;
    }
    std::optional<double> predictTint(double, double tint, double) const override { return tint; }
    std::optional<double> predictRGBTemperature(double temperature, double, double, double,
                                                double) const override {
        return temperature;
    }
    std::optional<double> predictRGBTint(double, double tint, double, double, double) const override {
        return tint;
    }
    std::optional<double> predictX(double, double, double, double) const override { return std::nullopt; }
    std::optional<double> predictZ(double, double, double, double) const override { return std::nullopt; }
    std::optional<double> predictIncrementalX(double, double, double) const override { return std::nullopt; }
    std::optional<double> predictIncrementalZ(double, double, double) const override { return std::nullopt; }
    std::optional<double> predictCameraCorrectedX(double, double, double, double) const override {
        return std::nullopt;
    }
    std::optional<double> predictCameraCorrectedZ(double, double, double, double) const override {
        return std::nullopt;
    }
};

class EyeExposureMLModel : public ExposureMLModel {
public:
    std::optional<double> predictExposure(double, double, double exposure, double) const override {
        return exposure;
    }
    std::optional<double> predictContrast(double, double, double, double contrast) const override {
        return contrast;
    }
    std::optional<double> predictSaturation(double, double, double, double saturation,
                                            double) const override {
        return saturation;
    }
    std::optional<double> predictVibrance(double, double, double, double, double vibrance) const override {
        return vibrance;
    }
};

class EyeDynamicRangeMLModel : public DynamicRangeMLModel {
public:
    std::optional<double> predictHighlights(double, double, double highlights, double, double,
                                            double) const override {
        return highlights;
    }
    std::optional<double> predictShadows(double, double, double, double shadows, double,
                                         double) const override {
        return shadows;
    }
    std::optional<double> predictBlacks(double, double, double, double, double blacks,
                                        double) const override {
        return blacks;
    }
    std::optional<double> predictWhites(double, double, double, double, double,
                                        double whites) const override {
        return whites;
    }
};

class EyeExposureGreyMLModel : public ExposureGreyMLModel {
public:
    using ExposureGreyMLModel::predictExposure;
    std::optional<double> predictExposure(double, double, double, double, double, double, double, double,
                                          double exposure, double) const override {
        return exposure;
    }
    std::optional<double> predictContrast(double, double, double, double, double, double, double, double,
                                          double, double contrast) const override {
        return contrast;
    }
};

// The source's own grey mix, as a full colour mix.
class EyeGreyMixMLModel : public ColorMixMLModel {
public:
    explicit EyeGreyMixMLModel(CatalogType source) : source(std::move(source)) {}
    std::shared_ptr<ColorMix> predictColorMix(double red, double green, double blue, double cyan,
                                              double yellow, double magenta, double orange, double purple,
                                              double, double) const override {
        return std::make_shared<ColorMix>(source, red, orange, yellow, green, cyan, blue, purple, magenta);
    }
    CatalogType source;
};

// The context of the identity models, with a grey-mix model of the caller's choice.
class EyeMLModelContext : public MLModelContext {
public:
    explicit EyeMLModelContext(CatalogType source)
        : _source(source), _grayMixMLModel(std::make_shared<EyeGreyMixMLModel>(std::move(source))) {}

    const WhiteBalanceMLModel& whiteBalanceMLModel() const override { return _whiteBalanceMLModel; }
    const ExposureMLModel& exposureMLModel() const override { return _exposureMLModel; }
    const DynamicRangeMLModel& dynamicRangeMLModel() const override { return _dynamicRangeMLModel; }
    const ColorMixMLModel& grayMixMLModel() const override { return *_grayMixMLModel; }
    const ExposureGreyMLModel& exposureGreyMLModel() const override { return _exposureGreyMLModel; }

    const CatalogType& source() const { return _source; }
    void setGrayMixMLModel(std::shared_ptr<ColorMixMLModel> model) {
        if (model)
            _grayMixMLModel = std::move(model);
    }

private:
    CatalogType _source;
    EyeWhiteBalanceMLModel _whiteBalanceMLModel;
    EyeExposureMLModel _exposureMLModel;
    EyeDynamicRangeMLModel _dynamicRangeMLModel;
    EyeExposureGreyMLModel _exposureGreyMLModel;
    std::shared_ptr<ColorMixMLModel> _grayMixMLModel;
};

} // namespace CatalogKit
