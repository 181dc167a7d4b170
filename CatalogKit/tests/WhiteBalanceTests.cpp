#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/Adjustments/WhiteBalance.h"

using namespace CatalogKit;

namespace {

using WB = PhotoDevelopmentAdjustmentWB;

TEST(WhiteBalance, EffectiveTemperatureByModel) {
    WB wb;
    EXPECT_EQ(wb.effectiveTemperature(), std::nullopt);
    struct Case {
        double kelvin;
        double slider;
    } cases[] = {{6500, 15}, {5000, 0}, {3200, -18}};
    for (const auto& c : cases) {
        wb.setTemperature(c.kelvin);
        EXPECT_EQ(wb.wbModel(), WBModel::TemperatureAndTint);
        EXPECT_DOUBLE_EQ(*wb.effectiveTemperature(), c.slider);
        EXPECT_DOUBLE_EQ(WB::kelvin(c.slider), c.kelvin);
    }
    wb.setEffectiveTemperature(12);
    EXPECT_EQ(wb.wbModel(), WBModel::RGBTemperatureAndTint);
    EXPECT_EQ(wb.temperature(), 12.0);
    EXPECT_EQ(wb.effectiveTemperature(), 12.0);

    WB xyz;
    xyz.setXyzRAW(WBWhitePoint{0.9f, 1.0f, 0.8f});
    xyz.setTemperature(7);
    // Setting the temperature switches back to the kelvin model.
    EXPECT_EQ(xyz.wbModel(), WBModel::TemperatureAndTint);
    WB raw;
    raw.setTemperature(7);
    raw.setXyzRAW(WBWhitePoint{0.9f, 1.0f, 0.8f});
    EXPECT_EQ(raw.wbModel(), WBModel::XYZCaptureOneRAW);
    EXPECT_EQ(raw.effectiveTemperature(), 7.0);
}

TEST(WhiteBalance, XYZPointEstimatesThroughTheEstimator) {
    double seenU = -1, seenV = -1;
    WB::setCCTEstimator([&](double u, double v) -> std::optional<CCTEstimate> {
        seenU = u;
        seenV = v;
        return CCTEstimate{6500, 0};
    });
    WB wb;
    wb.setXyzRAW(WBWhitePoint{0, 0, 0});
    EXPECT_EQ(wb.effectiveTemperature(), 15.0);
    EXPECT_DOUBLE_EQ(seenU, 0.19782944951777845);
    EXPECT_DOUBLE_EQ(seenV, 0.3122214454942573);
    wb.setXyzRAW(WBWhitePoint{1, 1, 1});
    wb.effectiveTemperature();
    EXPECT_NEAR(seenU, 4.0 / 19, 1e-7);
    EXPECT_NEAR(seenV, 6.0 / 19, 1e-7);
    WB::setCCTEstimator([](double, double) { return std::optional<CCTEstimate>(); });
    EXPECT_EQ(wb.effectiveTemperature(), std::nullopt);
    WB::setCCTEstimator(nullptr);
    wb.setXyzRAW(std::nullopt);
    EXPECT_EQ(wb.effectiveTemperature(), std::nullopt);
}

TEST(WhiteBalance, DefaultEstimatorGivesDaylightForD65) {
    auto d65 = estimateCCT(0.19782944951777845, 0.3122214454942573);
    ASSERT_TRUE(d65);
    EXPECT_NEAR(d65->temperature, 6504, 10);
    EXPECT_NEAR(d65->tint, 3.2, 1);
}

TEST(WhiteBalance, SettersSwitchTheModel) {
    WB wb;
    wb.setSkinWarmth(0.3);
    EXPECT_EQ(wb.wbModel(), WBModel::ApertureSkinTones);
    wb.setTemperature(5000);
    EXPECT_EQ(wb.wbModel(), WBModel::TemperatureAndTint);
    wb.setGrayWarmth(0.1);
    EXPECT_EQ(wb.wbModel(), WBModel::ApertureNaturalGray);
    wb.setEffectiveTint(3);
    EXPECT_EQ(wb.wbModel(), WBModel::RGBTemperatureAndTint);
    wb.whiteBalance = WhiteBalance::custom;
    wb.setIsEnabled(true);
    EXPECT_EQ(wb.wbModel(), WBModel::RGBTemperatureAndTint);

    WB jpeg;
    jpeg.setTemperature(6000);
    jpeg.setTint(4);
    jpeg.setXyzJPEG(std::nullopt);
    EXPECT_EQ(jpeg.temperature(), 6000.0);
    EXPECT_EQ(jpeg.wbModel(), WBModel::XYZCaptureOneJPEG);
    jpeg.setXyzJPEG(WBWhitePoint{0.9f, 1, 0.7f});
    EXPECT_EQ(jpeg.temperature(), 0.0);
    EXPECT_EQ(jpeg.tint(), 0.0);
    EXPECT_EQ(jpeg.effectiveTemperature(), 0.0);
    EXPECT_EQ(jpeg.xyzRAW(), jpeg.xyzJPEG());
}

TEST(WhiteBalance, Modification) {
    WB wb;
    wb.setTemperature(6000);
    wb.setTint(3);
    EXPECT_FALSE(wb.isModified()); // as shot
    wb.whiteBalance = WhiteBalance::custom;
    EXPECT_TRUE(wb.isModified());

    WB rgb;
    rgb.whiteBalance = WhiteBalance::custom;
    rgb.setEffectiveTemperature(0);
    rgb.setEffectiveTint(0);
    EXPECT_FALSE(rgb.isModified());
    EXPECT_FALSE(rgb.isEffectivelyModified());
    rgb.setEffectiveTint(0.5);
    EXPECT_TRUE(rgb.isModified());
    EXPECT_TRUE(rgb.isEffectivelyModified());

    WB skin;
    skin.whiteBalance = WhiteBalance::custom;
    skin.setSkinWarmth(0.2);
    EXPECT_FALSE(skin.isModified());
    skin.modelColor = WBModelColor{0.5, 0.4, 0.3, 1};
    EXPECT_TRUE(skin.isModified());

    WB xyz;
    xyz.whiteBalance = WhiteBalance::auto_;
    xyz.setXyzRAW(WBWhitePoint{1, 1, 1});
    EXPECT_TRUE(xyz.isModified());

    WB disabled;
    disabled.whiteBalance = WhiteBalance::custom;
    EXPECT_TRUE(disabled.isAsShot());
    disabled.setIsEnabled(true);
    EXPECT_FALSE(disabled.isAsShot());

    WB negativeZero;
    negativeZero.setEffectiveTemperature(-0.0);
    negativeZero.setEffectiveTint(0);
    EXPECT_FALSE(negativeZero.isEffectivelyModified());
}

TEST(WhiteBalance, PresetsAndModelsFromTexts) {
    EXPECT_EQ(WhiteBalances::fromRawValue("Daylight"), WhiteBalance::daylight);
    EXPECT_EQ(WhiteBalances::fromRawValue("daylight"), std::nullopt);
    EXPECT_EQ(WhiteBalances::fromRawValue("As shot"), std::nullopt);
    EXPECT_EQ(WhiteBalances::fromRawValue("As Shot"), WhiteBalance::asShot);
    EXPECT_EQ(WBModels::fromRawValue("natural grey"), WBModel::ApertureNaturalGray);
    EXPECT_EQ(WBModels::fromRawValue("xyz.JPEG"), WBModel::XYZCaptureOneJPEG);
    EXPECT_EQ(nlohmann::json(WhiteBalance::flash), "Flash");
    EXPECT_EQ(nlohmann::json("inc").get<WBModel>(), WBModel::RGBTemperatureAndTint);
    EXPECT_THROW(nlohmann::json("Sunny").get<WhiteBalance>(), std::exception);
    EXPECT_EQ(WBModels::localizationKey(WBModel::XYZCaptureOneRAW), "WBModel.XYZTriStimulus.RAW");
    EXPECT_EQ(WBModels::translatorComment(WBModel::ApertureSkinTones),
              "The name of the WB model used in Aperture for Skin tones");
    EXPECT_FALSE(WBModels::description(WBModel::TemperatureAndTint).empty());
}

TEST(WhiteBalance, Texts) {
    WB wb;
    wb.setTemperature(6500);
    EXPECT_EQ(wb.shortDescription(), "WB[no], As Shot[temp], Te:      6500, Ti: -");
    wb.setEffectiveTemperature(1.5);
    wb.setEffectiveTint(2);
    wb.setIsEnabled(true);
    EXPECT_EQ(wb.shortDescription(), "WB[yes], As Shot[inc], Te:     1.500, Ti:     2.000");
    WB xyz;
    xyz.setXyzRAW(std::nullopt);
    EXPECT_EQ(xyz.shortDescription(),
              "WB[no], As Shot[xyz.RAW], X:0.000, Y:1.0, Z:0.000, Te (est): -, Ti(est): -");

    PhotoDevelopmentAdjustmentCameraWB camera;
    EXPECT_FALSE(camera.hasCameraWB());
    camera.cameraWB = EXIFWhiteBalance::Manual;
    EXPECT_EQ(camera.description(), "cameraWB: Manual, lightSource: -");
    camera.lightSource = EXIFLightSource::CloudyWeather;
    EXPECT_EQ(camera.description(), "cameraWB: Manual, lightSource: CloudyWeather");
}

} // namespace
