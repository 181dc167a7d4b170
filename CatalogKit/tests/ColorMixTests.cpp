#include <gtest/gtest.h>

#include "CatalogKit/Adjustments/ColorMix.h"

using namespace CatalogKit;

namespace {

TEST(ColorMix, SettingValuesActivatesButZeroNeverClears) {
    ColorMix mix(CatalogType::lightroom(), ColorMixType::FullColorMix);
    mix.setValue(0, ColorMixColor::red);
    EXPECT_FALSE(mix.isActive);
    mix.setValue(-5, ColorMixColor::green);
    EXPECT_TRUE(mix.isActive);
    EXPECT_EQ(mix.greenValue, -5);
    mix.setValue(0, ColorMixColor::green);
    EXPECT_TRUE(mix.isActive);
    mix.isActive = false;
    mix.redValue = 3;
    EXPECT_FALSE(mix.isActive);
}

TEST(ColorMix, EightValueInitializerStoresEachColourInItsField) {
    ColorMix mix(CatalogType::captureOne(), 1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_EQ(mix.type(), ColorMixType::FullColorMix);
    EXPECT_TRUE(mix.isActive);
    const double expected[] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::size_t i = 0;
    for (auto color : ColorMixColors::allCases())
        EXPECT_EQ(mix.value(color), expected[i++]) << ColorMixColors::rawValue(color);
    EXPECT_EQ(mix.aquaValue(), 5);
    for (int k = 0; k < 8; ++k) {
        double v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        v[k] = 0.5;
        EXPECT_TRUE(
            ColorMix(CatalogType::lightroom(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]).isActive);
    }
    EXPECT_FALSE(ColorMix(CatalogType::lightroom(), 0, 0, 0, 0, 0, 0, 0, 0).isActive);
}

TEST(ColorMix, ColoursAndTypesFromRawValues) {
    EXPECT_EQ(ColorMixColors::fromRawValue("aqua"), std::nullopt);
    EXPECT_EQ(ColorMixColors::fromRawValue("cyan"), ColorMixColor::cyan);
    EXPECT_EQ(ColorMixTypes::fromRawValue(3), std::nullopt);
    EXPECT_EQ(ColorMixTypes::fromRawValue(2), ColorMixType::CaptureOneBWColorSensitivityMix);
}

TEST(ColorMix, DescriptionsFollowTheType) {
    ColorMix rgb(CatalogType::lightroom(), ColorMixType::RGBMix);
    rgb.orangeValue = 9;
    rgb.redValue = 12;
    EXPECT_EQ(rgb.description(), "Source:Lightroom Classic Type:RGB R=12.0 G=0.0 B=0.0");
    ColorMix full(CatalogType::lightroom(), 1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_EQ(full.description(),
              "Source:Lightroom Classic Type:ROYGABPM R=1.0 O=2.0 Y=3.0 G=4.0 C=5.0 B=6.0 P=7.0 M=8.0");
    ColorMix c1(CatalogType::lightroom(), ColorMixType::CaptureOneBWColorSensitivityMix);
    c1.cyanValue = 1.5;
    c1.yellowValue = -2;
    EXPECT_EQ(c1.description(), "Source:Lightroom Classic Type:COBWCSM R=0.0 G=0.0 B=0.0 C=1.5 M=0.0 Y=-2.0");
    ApplePhotosColorMix apple{CatalogType::newApplePhotos(), 0.1, 0.2, 0.3, 0.4, 0.5};
    EXPECT_EQ(apple.description(), "Source:" + CatalogType::newApplePhotos().name() +
                                       " Color:0.5 Tone:0.1 Strength:0.3 Gamma:0.4 Grain:0.2");
}

} // namespace
