#include <gtest/gtest.h>

#include <fstream>

#include "CoreMediaIO/Video/SonyCameraMetadata.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;

namespace {

std::optional<SonyCameraMetadata> parse(const std::string& xml) {
    CameraMetadataParserDelegate delegate;
    if (!parseXML(Platform::dataFromString(xml), delegate))
        return std::nullopt;
    return delegate.result();
}

const std::string clip = R"(<?xml version="1.0" encoding="UTF-8"?>
<NonRealTimeMeta xmlns="urn:schemas-professionalDisc:nonRealTimeMeta:ver.2.20">
  <Device manufacturer="Sony" modelName="ILCE-7SM3" serialNo="1234567"/>
  <AcquisitionRecord>
    <Group name="CameraUnitMetadataSet">
      <Item name="CaptureGammaEquation" value="s-log3-cine"/>
      <Item name="CaptureColorPrimaries" value="s-gamut3-cine"/>
      <Item name="CodingEquations" value="rec709"/>
      <Item name="Other" value="x"/>
    </Group>
  </AcquisitionRecord>
</NonRealTimeMeta>)";

} // namespace

TEST(SonyCameraMetadataTest, ReadsTheCameraAndItsPictureSettings) {
    const SonyCameraMetadata expected{"Sony", "ILCE-7SM3", "1234567", "s-log3-cine", "s-gamut3-cine", "rec709"};
    EXPECT_EQ(parse(clip), expected);

    QuilloTest::TempDir dir{"sony-xml"};
    std::ofstream(dir / "C0001M01.XML") << clip;
    CameraMetadataParserDelegate delegate;
    ASSERT_TRUE(parseXML(dir / "C0001M01.XML", delegate));
    EXPECT_EQ(delegate.result(), expected);
    EXPECT_EQ(delegate.currentElement(), "Item");
    EXPECT_EQ(delegate.currentGroupName(), "CameraUnitMetadataSet");
    EXPECT_FALSE(parseXML(dir / "missing.XML", delegate));
}

TEST(SonyCameraMetadataTest, Cases) {
    using M = SonyCameraMetadata;
    const std::string e;
    const struct {
        std::string xml;
        M expected;
    } cases[] = {
        {R"(<Device manufacturer="Sony" modelName="FX6" serialNo="9"/>)", M{"Sony", "FX6", "9", {}, {}, {}}},
        {R"(<Device/>)", M{e, e, e, {}, {}, {}}},
        {R"(<r><Item name="CaptureGammaEquation" value="g"/></r>)", M{}},
        {R"(<r><Group name="Other"><Item name="CaptureGammaEquation" value="g"/></Group></r>)", M{}},
        {R"(<r><Group name="CameraUnitMetadataSet"><Item name="CaptureGammaEquation"/></Group></r>)",
         M{{}, {}, {}, e, {}, {}}},
        {R"(<r><Group name="CameraUnitMetadataSet"><Item value="g"/></Group></r>)", M{}},
        // Groups are not tracked on closing: an item after the group still counts, one after another group not.
        {R"(<r><Group name="CameraUnitMetadataSet"/><Item name="CodingEquations" value="c"/></r>)",
         M{{}, {}, {}, {}, {}, "c"}},
        {R"(<r><Group name="CameraUnitMetadataSet"/><Group/><Item name="CodingEquations" value="c"/></r>)", M{}},
        {R"(<r><device manufacturer="x"/><GROUP name="CameraUnitMetadataSet"/><item name="CodingEquations" value="c"/></r>)",
         M{}},
        // The last device and the last matching item win.
        {R"(<r><Device manufacturer="A"/><Device manufacturer="B"/><Group name="CameraUnitMetadataSet">
            <Item name="CodingEquations" value="1"/><Item name="CodingEquations" value="2"/></Group></r>)",
         M{"B", e, e, {}, {}, "2"}},
        {R"(<r><x/></r>)", M{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.xml), c.expected) << c.xml;
}

TEST(SonyCameraMetadataTest, BrokenDocumentsAndEntities) {
    EXPECT_EQ(parse(R"(<r><Device manufacturer="Sony"></r>)"), std::nullopt);
    EXPECT_EQ(parse(""), std::nullopt);
    // A declared external entity is never fetched or expanded.
    const auto entity = parse(R"(<?xml version="1.0"?>
<!DOCTYPE r [<!ENTITY secret SYSTEM "file:///etc/passwd">]>
<r><Device manufacturer="&secret;" modelName="m" serialNo="s"/></r>)");
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->manufacturer, "&secret;");
}
