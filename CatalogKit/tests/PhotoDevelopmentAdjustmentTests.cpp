#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "CatalogKit/Adjustments/PhotoDevelopmentAdjustment.h"

using namespace CatalogKit;

namespace {

using Development = PhotoDevelopmentAdjustment;

ControlPoints points(std::initializer_list<std::pair<double, double>> list) {
    ControlPoints result;
    for (auto [x, y] : list)
        result.push_back(std::make_shared<DGControlPoint>(x, y));
    return result;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

TEST(PhotoDevelopmentAdjustment, FreshRecordIsEnabledAndUnmodified) {
    for (const auto* kind : {&CatalogType::lightroom(), &CatalogType::captureOne(),
                             &CatalogType::newApplePhotos(), &CatalogType::fileSystem()}) {
        Development record(*kind);
        EXPECT_TRUE(record.isEnabled()) << kind->name();
        EXPECT_FALSE(record.isModified()) << kind->name();
        auto text = lines(record.description());
        ASSERT_EQ(text.size(), 9u);
        EXPECT_EQ(text[0], "Basic Develop Settings:");
        EXPECT_EQ(text[1], "\U0001F4F8 camera WB: cameraWB: -, lightSource: -");
        EXPECT_EQ(text[3], "\U0001F3A8 color: Color(isEnabled: yes, whiteBalance: As Shot, temperature: nan, "
                           "tint: nan, saturation: nan, vibrance: nan)");
    }
    Development record(CatalogType::lightroom());
    record.light.setIsEnabled(false);
    record.color.setIsEnabled(false);
    EXPECT_FALSE(record.isEnabled());
}

TEST(PhotoDevelopmentAdjustment, PresetNameAloneModifies) {
    Development record(CatalogType::lightroom());
    record.presetName = std::string("Warm");
    EXPECT_TRUE(record.isModified());
    auto text = lines(record.description());
    ASSERT_EQ(text.size(), 10u);
    EXPECT_EQ(text.back(), "\U0001F39A preset: Warm in collection -");
    record.presetCollection = std::string("Mine");
    EXPECT_EQ(lines(record.description()).back(), "\U0001F39A preset: Warm in collection Mine");
}

TEST(PhotoDevelopmentAdjustment, LightRendering) {
    Development::Light light;
    light.exposure = 0.5;
    EXPECT_EQ(light.description(),
              "Light(isEnabled: true, exposure: Optional(0.5), whites: nil, blacks: nil, "
              "brightness: nil, contrast: nil, highlights: nil, midcontrast: nil, shadows: nil)");
    EXPECT_EQ(light.shortDescription(),
              "Light[yes], Ex:     0.500, Wh: -, Bl: -, Hi: -, Sh: -, Br: -, Co: -, mCo: -");
}

TEST(PhotoDevelopmentAdjustment, GroupModificationRules) {
    Development::Light light;
    light.brightness = 0.7;
    EXPECT_FALSE(light.isModified());
    light.exposure = -0.0;
    EXPECT_FALSE(light.isModified());
    light.midcontrast = 0.0;
    EXPECT_TRUE(light.hasTonalRangeValues());
    EXPECT_FALSE(light.hasWhitesOrBlacks());
    light.shadows = 3;
    EXPECT_TRUE(light.isModified());

    Development::Color color;
    EXPECT_FALSE(color.hasColorChanges());
    color.vibrance = NAN;
    EXPECT_TRUE(color.hasColorChanges());
    EXPECT_TRUE(color.isModified());

    Development::Details details;
    details.noiseReductionAmount = 30;
    EXPECT_FALSE(details.isModified());
    details.sharpening = 40;
    EXPECT_TRUE(details.isModified());
    details.isDefaultSharpeningForApp = true;
    EXPECT_FALSE(details.isModified());

    Development::BWChannelMixer bw;
    bw.altColorMix = std::make_shared<ColorMix>(CatalogType::lightroom(), ColorMixType::RGBMix);
    EXPECT_FALSE(bw.isModified());
    bw.applePhotoColorMix = ApplePhotosColorMix{CatalogType::newApplePhotos()};
    EXPECT_TRUE(bw.isModified());

    Development::HSLChannelMixer hsl;
    hsl.hueColorMix = std::make_shared<ColorMix>(CatalogType::lightroom(), ColorMixType::RGBMix);
    hsl.saturationColorMix = std::make_shared<ColorMix>(CatalogType::lightroom(), ColorMixType::RGBMix);
    EXPECT_FALSE(hsl.isModified());
    hsl.saturationColorMix->setValue(-20, ColorMixColor::cyan);
    EXPECT_TRUE(hsl.isModified());

    Development::ColorGrading grading(std::nullopt, std::nullopt, std::nullopt, HSLCorrection{10, 20, 30});
    EXPECT_TRUE(grading.isEnabled());
    EXPECT_FALSE(grading.isModified());
    Development::ColorGrading shadows(std::nullopt, std::nullopt, HSLCorrection{0, 0, -4}, std::nullopt);
    EXPECT_TRUE(shadows.isModified());
    EXPECT_EQ(
        shadows.shortDescription(),
        "ColorGrading[On] \nhighlights = H:0 S:0 L:0 \nmidTones = H:0 S:0 L:0 \nshadows = H:0 S:0 L:-4");
}

TEST(PhotoDevelopmentAdjustment, GroupsThatCountDependOnTheKind) {
    struct Case {
        const CatalogType* kind;
        bool sharpeningCounts;
        std::size_t groupCount;
    } cases[] = {
        {&CatalogType::lightroom(), false, 7},     {&CatalogType::captureOne(), true, 8},
        {&CatalogType::aperture(), true, 8},       {&CatalogType::luminar4(), true, 8},
        {&CatalogType::newApplePhotos(), true, 5}, {&CatalogType::luminarNeo(), false, 2},
    };
    for (const auto& c : cases) {
        Development record(*c.kind);
        EXPECT_EQ(record.adjustmentGroups().size(), c.groupCount) << c.kind->name();
        record.details.sharpening = 40;
        EXPECT_EQ(record.isModified(), c.sharpeningCounts) << c.kind->name();
    }
    Development lightroom(CatalogType::lightroom());
    lightroom.vignetting = CreativeVignetting();
    lightroom.vignetting->amount = 10;
    EXPECT_EQ(lightroom.adjustmentGroups().size(), 8u);
    EXPECT_TRUE(lightroom.isModified());
    Development apple(CatalogType::newApplePhotos());
    apple.vignetting = lightroom.vignetting;
    EXPECT_FALSE(apple.isModified());
    // Colour grading and levels never count.
    Development graded(CatalogType::captureOne());
    graded.colorGrading =
        Development::ColorGrading(HSLCorrection{1, 2, 3}, std::nullopt, std::nullopt, std::nullopt);
    graded.levels = LevelsDevelopmentAdjustment(CatalogType::captureOne());
    graded.levels->redChannel.mid = {0.5, 0.6};
    EXPECT_FALSE(graded.isModified());
    EXPECT_EQ(lines(graded.description()).size(), 14u); // the levels text spans five lines
    EXPECT_EQ(lines(graded.description())[9], "\U0001F9EE levels: LevelsAdjustments[Off]");
}

TEST(PhotoDevelopmentAdjustment, IdentityCurves) {
    EXPECT_TRUE(Development::Curves::isIdentityCurve(points({{0, 0}, {1, 1}})));
    EXPECT_FALSE(Development::Curves::isIdentityCurve(points({{0, 0}, {0.5, 0.5}, {1, 1}})));
    EXPECT_FALSE(Development::Curves::isIdentityCurve(points({{0, 0.1}, {1, 1}})));
    EXPECT_FALSE(Development::Curves::isIdentityCurve({}));
    Development::Curves curves;
    curves.rgbCurve = points({{0, 0}, {1, 1}});
    EXPECT_FALSE(curves.isModified());
    curves.lumaCurve = points({{0, 0}, {0.5, 0.5}, {1, 1}});
    EXPECT_TRUE(curves.isModified());
    EXPECT_TRUE(curves.isLumaCurveModified());
    EXPECT_FALSE(curves.isRGBCurveModified());
    EXPECT_EQ(curves.description(),
              "Curves[Off] rgb = [(0.0, 0.0), (1.0, 1.0)] ; red = No Curve ; green = No Curve "
              "; blue = No Curve ; luma = [(0.0, 0.0), (0.5, 0.5), (1.0, 1.0)]");
    Development::Curves none;
    EXPECT_EQ(none.description(),
              "Curves[Off] rgb = NoCurve ; red = No Curve ; green = No Curve ; blue = No Curve");
}

TEST(PhotoDevelopmentAdjustment, CurveSimilarity) {
    Development::Curves mine;
    mine.rgbCurve = points({{0, 0}, {0.5, 0.6}, {1, 1}});
    Development::Curves theirs;
    theirs.rgbCurve = points({{0, 0}, {0.505, 0.6}, {1, 1}});
    EXPECT_TRUE(mine.isSimilar(theirs, 0.01));
    EXPECT_FALSE(mine.isSimilar(theirs, 0.001));
    EXPECT_FALSE(mine.isSimilar(std::nullopt, 1));

    // Out-of-range points of the other side and repeated x values are ignored.
    Development::Curves noisy;
    noisy.rgbCurve = points({{-0.1, 0}, {0, 0}, {0, 0.3}, {0.5, 0.6}, {1, 1}, {1.2, 1}});
    EXPECT_TRUE(mine.isSimilar(noisy, 0));

    Development::Curves withRed = mine;
    withRed.redCurve = points({{0, 0}, {1, 1}});
    EXPECT_FALSE(withRed.isSimilar(mine, 1));
    // The luma curve is not compared.
    Development::Curves withLuma = mine;
    withLuma.lumaCurve = points({{0, 0}, {1, 1}});
    EXPECT_TRUE(withLuma.isSimilar(mine, 0));
    Development::Curves enabled = mine;
    enabled.setIsEnabled(true);
    EXPECT_FALSE(enabled.isSimilar(mine, 1));
}

TEST(PhotoDevelopmentAdjustment, CopiesShareMixes) {
    Development record(CatalogType::lightroom());
    record.bwChannelMixer.bwColorMix =
        std::make_shared<ColorMix>(CatalogType::lightroom(), ColorMixType::RGBMix);
    Development copy = record;
    copy.bwChannelMixer.bwColorMix->redValue = 7;
    EXPECT_EQ(record.bwChannelMixer.bwColorMix->redValue, 7);
    copy.light.exposure = 1;
    EXPECT_FALSE(record.light.exposure);
    EXPECT_EQ(record.bwChannelMixer.shortDescription(),
              "BWColorMIxer[Off] mix = Source:Lightroom Classic Type:RGB R=7.0 G=0.0 B=0.0 appleMix = None");
}

TEST(PhotoDevelopmentAdjustment, ColorShortDescription) {
    Development::Color color;
    color.saturation = 10;
    color.wb.setTemperature(5600);
    EXPECT_EQ(color.shortDescription(),
              "Color[yes], WB: As Shot[temp], Te:      5600, Ti: -, Sa:    10.000, Vb: -");
    color.wb.setXyzRAW(WBWhitePoint{0.5f, 1, 0.25f});
    EXPECT_EQ(color.shortDescription(), "Color[yes], WB: As Shot[xyz.RAW], X:0.500, Y:1.0, Z:0.250, "
                                        "Te(est):      5600, Ti(est): -, Sa:    10.000, Vb: -");
}

} // namespace
