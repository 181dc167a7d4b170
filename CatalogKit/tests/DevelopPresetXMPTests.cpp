#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "CatalogKit/Conversion/DevelopPresetXMP.h"
#include "CatalogKitLogCapture.h"

using namespace CatalogKit;

namespace {

// A develop preset with the given settings attributes and child elements.
std::string preset(const std::string& attributes, const std::string& children = "") {
    return R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/" )" +
           attributes + ">\n" + children + R"(
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>)";
}

std::string curve(const char* name, std::initializer_list<const char*> items) {
    std::string text = std::string("<") + name + "><rdf:Seq>";
    for (const auto* item : items)
        text += std::string("<rdf:li>") + item + "</rdf:li>";
    return text + "</rdf:Seq></" + name + ">";
}

PhotoDevelopmentAdjustment read(const std::string& xml) {
    auto document = parseXMPPreset(xml);
    EXPECT_TRUE(document);
    auto record = PhotoDevelopmentAdjustment::makeWithXmpPreset(*document);
    EXPECT_TRUE(record);
    return *record;
}

TEST(DevelopPresetXMP, ValueParsing) {
    struct Case {
        const char* text;
        std::optional<double> number;
        std::optional<std::int64_t> integer;
    } cases[] = {
        {"+25", 25, 25},
        {" +25", std::nullopt, std::nullopt},
        {"-12", -12, -12},
        {"+0.35", 0.35, std::nullopt},
        {"12 ", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"1e3", 1000, std::nullopt},
        {"+-3", std::nullopt, std::nullopt},
        {"9223372036854775807", 9223372036854775807.0, INT64_MAX},
        {"9223372036854775808", 9223372036854775808.0, std::nullopt},
        {"-9223372036854775808", -9223372036854775808.0, INT64_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xmpDoubleValue(std::string(c.text)), c.number) << c.text;
        EXPECT_EQ(xmpIntValue(std::string(c.text)), c.integer) << c.text;
    }
    EXPECT_EQ(xmpDoubleValue(std::int64_t(4)), 4.0);
    EXPECT_EQ(xmpIntValue(2.9), 2);
    EXPECT_EQ(xmpIntValue(XMPAttributeValue{}), std::nullopt);
    EXPECT_EQ(xmpDoubleValue(XMPAttributeValue{}), std::nullopt);
}

TEST(DevelopPresetXMP, ReadsTheSettings) {
    auto record = read(
        preset(R"(crs:Whites2012="+10" crs:Blacks2012="-5" crs:Exposure2012="0.35"
        crs:Saturation="12" crs:Vibrance=" +25" crs:Clarity2012="20" crs:Dehaze="3" crs:Texture="-7"
        crs:Cluster="  My Cluster" crs:ConvertToGrayscale="True" crs:Contrast2012="40")",
               R"(<crs:Name><rdf:Alt><rdf:li xml:lang="x-default">  Warm Sunset </rdf:li></rdf:Alt></crs:Name>
        <crs:Group><rdf:Alt><rdf:li xml:lang="x-default">Mine</rdf:li></rdf:Alt></crs:Group>)"));
    EXPECT_EQ(record.model(), CatalogType::lightroom());
    EXPECT_EQ(record.presetName, "Warm Sunset");
    EXPECT_EQ(record.presetGroup, "Mine");
    EXPECT_EQ(record.presetCollection, "  My Cluster");
    EXPECT_EQ(record.light.whites, 10.0);
    EXPECT_EQ(record.light.blacks, -5.0);
    EXPECT_EQ(record.light.exposure, 0.35);
    EXPECT_EQ(record.light.contrast, std::nullopt);
    EXPECT_EQ(record.color.saturation, 12.0);
    EXPECT_EQ(record.color.vibrance, std::nullopt);
    EXPECT_EQ(record.effects.clarity, 20.0);
    EXPECT_EQ(record.effects.texture, -7.0);
    EXPECT_FALSE(record.effects.isEnabled());
    EXPECT_FALSE(record.curves.isEnabled());
    EXPECT_TRUE(record.bwChannelMixer.isEnabled());
    EXPECT_FALSE(record.bwChannelMixer.bwColorMix);
    EXPECT_FALSE(record.hslChannelMixer.isEnabled());
    EXPECT_FALSE(record.colorGrading);
    EXPECT_TRUE(record.color.wb.isAsShot());
    EXPECT_TRUE(record.isModified());
}

TEST(DevelopPresetXMP, GrayscaleNeedsTheWordTrue) {
    for (const auto& [text, enabled] : std::vector<std::pair<const char*, bool>>{
             {"True", true}, {"TRUE", true}, {"1", false}, {"yes", false}}) {
        auto record = read(preset(std::string("crs:ConvertToGrayscale=\"") + text + "\""));
        EXPECT_EQ(record.bwChannelMixer.isEnabled(), enabled) << text;
    }
    EXPECT_FALSE(read(preset("")).bwChannelMixer.isEnabled());
}

TEST(DevelopPresetXMP, HSLMixerOnlyWithTheRedHue) {
    auto without = read(preset(R"(crs:SaturationAdjustmentAqua="-20" crs:LuminanceAdjustmentRed="5")"));
    EXPECT_FALSE(without.hslChannelMixer.isEnabled());
    EXPECT_FALSE(without.hslChannelMixer.hueColorMix);
    EXPECT_FALSE(without.hslChannelMixer.saturationColorMix);

    auto zeros = read(preset(R"(crs:HueAdjustmentRed="0" crs:SaturationAdjustmentRed="0")"));
    EXPECT_TRUE(zeros.hslChannelMixer.isEnabled());
    ASSERT_TRUE(zeros.hslChannelMixer.hueColorMix);
    EXPECT_FALSE(zeros.hslChannelMixer.hueColorMix->isActive);
    EXPECT_FALSE(zeros.hslChannelMixer.saturationColorMix->isActive);
    EXPECT_FALSE(zeros.hslChannelMixer.lightnessColorMix->isActive);
    EXPECT_EQ(zeros.hslChannelMixer.hueColorMix->type(), ColorMixType::RGBMix);
    EXPECT_FALSE(zeros.hslChannelMixer.hueReference);
    EXPECT_FALSE(zeros.hslChannelMixer.smoothness);

    auto cyan = read(preset(R"(crs:HueAdjustmentRed="0" crs:SaturationAdjustmentAqua="-20"
        crs:LuminanceAdjustmentMagenta="7" crs:HueAdjustmentOrange="x")"));
    const auto& saturation = cyan.hslChannelMixer.saturationColorMix;
    ASSERT_TRUE(saturation);
    EXPECT_EQ(saturation->cyanValue, -20);
    EXPECT_TRUE(saturation->isActive);
    EXPECT_EQ(cyan.hslChannelMixer.lightnessColorMix->magentaValue, 7);
    EXPECT_EQ(cyan.hslChannelMixer.hueColorMix->orangeValue, 0);
    EXPECT_FALSE(cyan.hslChannelMixer.hueColorMix->isActive);
}

TEST(DevelopPresetXMP, ToneCurves) {
    CatalogKitTest::CatalogKitLogCapture log;
    auto record = read(preset("", curve("crs:ToneCurvePV2012", {"0, 0", "255, 255"}) +
                                      curve("crs:ToneCurvePV2012Red", {"0, 0", "128", "255, 255"}) +
                                      curve("crs:ToneCurvePV2012Green", {}) +
                                      curve("crs:ToneCurvePV2012Blue", {"", " 64 , 32 ", "x, 255, 255"})));
    ASSERT_TRUE(record.curves.rgbCurve);
    ASSERT_EQ(record.curves.rgbCurve->size(), 2u);
    EXPECT_EQ((*record.curves.rgbCurve)[0]->x(), 0);
    EXPECT_EQ((*record.curves.rgbCurve)[1]->y(), 1);
    EXPECT_TRUE(PhotoDevelopmentAdjustment::Curves::isIdentityCurve(*record.curves.rgbCurve));
    EXPECT_FALSE(record.curves.redCurve);
    EXPECT_TRUE(log.contains("Unable to extract TonalCurve because of corrupted data : [128]"));
    EXPECT_FALSE(record.curves.greenCurve); // no rdf:li at all
    // The empty item is skipped and the non-integer piece dropped.
    ASSERT_TRUE(record.curves.blueCurve);
    ASSERT_EQ(record.curves.blueCurve->size(), 2u);
    EXPECT_DOUBLE_EQ((*record.curves.blueCurve)[0]->x(), 64.0 / 255);
    EXPECT_DOUBLE_EQ((*record.curves.blueCurve)[0]->y(), 32.0 / 255);
    EXPECT_FALSE(record.curves.lumaCurve);
    EXPECT_EQ(extractCurve(std::vector<std::vector<std::int64_t>>{}), ControlPoints{});
    EXPECT_EQ(extractCurve(std::nullopt), std::nullopt);
}

TEST(DevelopPresetXMP, ColourGradingZonesNeedAllThreeValues) {
    auto shadows = read(preset(
        R"(crs:SplitToningShadowHue="200" crs:SplitToningShadowSaturation="30" crs:ColorGradeShadowLum="-10"
           crs:ColorGradeMidtoneHue="40" crs:ColorGradeMidtoneSat="5")"));
    ASSERT_TRUE(shadows.colorGrading);
    EXPECT_TRUE(shadows.colorGrading->isEnabled());
    EXPECT_EQ(shadows.colorGrading->shadows, (HSLCorrection{200, 30, -10}));
    EXPECT_EQ(shadows.colorGrading->midTones, (HSLCorrection{}));
    EXPECT_EQ(shadows.colorGrading->highlights, (HSLCorrection{}));
    EXPECT_EQ(shadows.colorGrading->global, (HSLCorrection{}));

    auto partial = read(preset(R"(crs:ColorGradeMidtoneHue="40" crs:ColorGradeMidtoneSat="5")"));
    EXPECT_FALSE(partial.colorGrading);
    auto decimal = read(
        preset(R"(crs:ColorGradeGlobalHue="1.5" crs:ColorGradeGlobalSat="5" crs:ColorGradeGlobalLum="2")"));
    EXPECT_FALSE(decimal.colorGrading);
    auto global = read(
        preset(R"(crs:ColorGradeGlobalHue="+1" crs:ColorGradeGlobalSat="5" crs:ColorGradeGlobalLum="2")"));
    ASSERT_TRUE(global.colorGrading);
    EXPECT_EQ(global.colorGrading->global, (HSLCorrection{1, 5, 2}));
}

TEST(DevelopPresetXMP, EmptyAndHostileDocuments) {
    auto empty = read(preset(""));
    EXPECT_FALSE(empty.presetName);
    EXPECT_FALSE(empty.isModified());
    pugi::xml_document none;
    EXPECT_TRUE(PhotoDevelopmentAdjustment::makeWithXmpPreset(none));
    EXPECT_FALSE(parseXMPPreset("<x:xmpmeta><rdf:RDF>"));
    // An entity declared by the document is never expanded.
    auto hostile = parseXMPPreset(R"(<?xml version="1.0"?>
<!DOCTYPE x [<!ENTITY secret SYSTEM "file:///etc/passwd">]>
<x:xmpmeta><rdf:RDF><rdf:Description crs:Cluster="&secret;"/></rdf:RDF></x:xmpmeta>)");
    if (hostile) {
        auto record = PhotoDevelopmentAdjustment::makeWithXmpPreset(*hostile);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->presetCollection.value_or("").find("root:"), std::string::npos);
    }
}

} // namespace
