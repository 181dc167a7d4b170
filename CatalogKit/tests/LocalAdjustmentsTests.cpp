#include <gtest/gtest.h>

#include "CatalogKit/Adjustments/LocalAdjustments.h"

using namespace CatalogKit;

namespace {

TEST(LocalAdjustments, LevelsAreModifiedByAnyMovedLevel) {
    LevelsDevelopmentAdjustment levels(CatalogType::aperture());
    EXPECT_FALSE(levels.isModified());
    levels.setIsEnabled(true);
    EXPECT_FALSE(levels.isModified());
    levels.redChannel.mid = {0.5, 0.55};
    EXPECT_TRUE(levels.isModified());
    LevelsDevelopmentAdjustment luminance(CatalogType::aperture());
    luminance.luminanceChannel.high = {0.99, 1};
    EXPECT_TRUE(luminance.isModified());
}

TEST(LocalAdjustments, LevelsTexts) {
    const auto identity = LevelsDevelopmentAdjustment::Channel::identity();
    const std::string channel = "0%: 0.000 -> 0.000 - 25%: 0.250 -> 0.250 - 50%: 0.500 -> 0.500 - "
                                "75%: 0.750 -> 0.750 - 100%: 1.000 -> 1.000";
    EXPECT_EQ(identity.description(), channel);
    LevelsDevelopmentAdjustment levels(CatalogType::aperture());
    EXPECT_EQ(levels.description(), "LevelsAdjustments[Off]\n  \U0001F7E5: " + channel +
                                        "\n  \U0001F7E9: " + channel + "\n  \U0001F7E6: " + channel +
                                        "\n  \U0001F308: " + channel);
}

TEST(LocalAdjustments, CountsModifyOnlyWhenPositive) {
    struct Case {
        std::int64_t count;
        bool modified;
    } cases[] = {{0, false}, {-1, false}, {1, true}};
    for (const auto& c : cases) {
        RedEyeDevelopmentAdjustment redEye(CatalogType::lightroom());
        redEye.spotCount = c.count;
        GradientBasedCorrections gradients(CatalogType::lightroom());
        gradients.gradientCount = c.count;
        CircularGradientBasedCorrections circles(CatalogType::lightroom());
        circles.gradientCount = c.count;
        PaintBasedCorrections paint(CatalogType::lightroom());
        paint.areaCount = c.count;
        EXPECT_EQ(redEye.isModified(), c.modified) << c.count;
        EXPECT_EQ(gradients.isModified(), c.modified) << c.count;
        EXPECT_EQ(circles.isModified(), c.modified) << c.count;
        EXPECT_EQ(paint.isModified(), c.modified) << c.count;
    }
    LocalDevelopmentAdjustment local(CatalogType::captureOne());
    EXPECT_FALSE(local.isModified());
    local.hasActiveAdjustments = true;
    EXPECT_TRUE(local.isModified());
    EXPECT_EQ(local.description(), "LocalAdjustments[Off]");
}

TEST(LocalAdjustments, CountTexts) {
    RedEyeDevelopmentAdjustment redEye(CatalogType::lightroom());
    redEye.setIsEnabled(true);
    redEye.spotCount = 3;
    EXPECT_EQ(redEye.description(), "Red-Eyes[On] spots=3");
    GradientBasedCorrections gradients(CatalogType::lightroom());
    gradients.gradientCount = 2;
    EXPECT_EQ(gradients.description(), "GradientAdjustments[Off] gradients=2");
    CircularGradientBasedCorrections circles(CatalogType::lightroom());
    EXPECT_EQ(circles.description(), "CircularGradientAdjustments[Off] gradients=0");
    PaintBasedCorrections paint(CatalogType::lightroom());
    paint.areaCount = 12;
    EXPECT_EQ(paint.description(), "PaintDevelopmentAdjustment[Off] areas=12");
    EXPECT_EQ((RawDecodeAdjustment{1.5, 2}).description(), "Raw Decode Settings:\n");
}

TEST(LocalAdjustments, Vignetting) {
    CreativeVignetting vignette;
    vignette.midpoint = 50;
    EXPECT_FALSE(vignette.isModified());
    vignette.amount = -0.0;
    EXPECT_FALSE(vignette.isModified());
    vignette.amount = -20;
    EXPECT_TRUE(vignette.isModified());
    vignette.setIsEnabled(true);
    vignette.type = VignettingType::HighlightPriority;
    EXPECT_EQ(vignette.description(),
              "CreativeVignetting[On] amount =   -20.000 | midpoint =    50.000 | "
              "feather = - | roundness = - | highlights = - | type = HighlightPriority");
    Devignetting devignetting;
    devignetting.amount = -0.0;
    EXPECT_FALSE(devignetting.isModified());
    devignetting.amount = 1;
    EXPECT_TRUE(devignetting.isModified());
    EXPECT_EQ(VignettingTypes::fromRawValue("AppDefault"), VignettingType::AppDefault);
    EXPECT_EQ(VignettingTypes::fromRawValue("appDefault"), std::nullopt);
    EXPECT_EQ(VignettingTypes::allCases().size(), 9u);
}

} // namespace
