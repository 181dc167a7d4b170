#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "CatalogKit/Utils/MetaContainer.h"
#include "CatalogKit/Utils/XMPPacket.h"

using namespace CatalogKit;

namespace {

struct Parsed {
    pugi::xml_document document;
    pugi::xml_node description;
    explicit Parsed(const std::string& text) {
        EXPECT_TRUE(document.load_string(text.c_str()));
        description = document.child("x:xmpmeta").child("rdf:RDF").child("rdf:Description");
    }
    std::optional<std::string> attribute(const char* name) const {
        auto a = description.attribute(name);
        if (!a)
            return std::nullopt;
        return std::string(a.value());
    }
    std::optional<std::string> alt(const char* name) const {
        auto li = description.child(name).child("rdf:Alt").child("rdf:li");
        if (!li)
            return std::nullopt;
        return std::string(li.text().get());
    }
};

MetaContainer container() { return MetaContainer(std::string("/nowhere/image.jpg")); }

} // namespace

TEST(XMPPacket, AnEmptyContainerGivesTheSkeleton) {
    auto meta = container();
    meta.title = std::string("Harbour");
    meta.rating = 4;
    auto text = xmpPacket(meta, false);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>", 0), 0u);
    Parsed packet(text);
    ASSERT_TRUE(packet.description);
    int namespaces = 0;
    for (auto a : packet.description.attributes())
        namespaces += std::string(a.name()).rfind("xmlns:", 0) == 0;
    EXPECT_EQ(namespaces, 12);
    EXPECT_EQ(packet.attribute("xmp:CreatorTool"), TavikCatalogKitModule::versionBanner());
    EXPECT_EQ(packet.attribute("xmp:Rating"), "4");
    EXPECT_EQ(packet.alt("dc:title"), "Harbour");
    EXPECT_FALSE(packet.description.child("exif:Flash"));
    auto compact = xmpPacket(meta, true);
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_EQ(compact.find('\t'), std::string::npos);
}

TEST(XMPPacket, ExifValuesAndTheirForms) {
    struct Case {
        const char* name;
        std::function<void(EXIF&)> set;
        std::vector<std::pair<const char*, std::optional<std::string>>> expected;
    };
    const std::vector<Case> cases{
        {"version", [](EXIF& e) { e.version = std::string("2.2"); }, {{"exif:ExifVersion", "0220"}}},
        {"version 2.31", [](EXIF& e) { e.version = std::string("2.31"); }, {{"exif:ExifVersion", "0231"}}},
        {"short exposure", [](EXIF& e) { e.exposure.exposureTime = 0.004; },
         {{"exif:ExposureTime", "1/250"}}},
        {"long exposure", [](EXIF& e) { e.exposure.exposureTime = 2.0; },
         {{"exif:ExposureTime", "2.0"}, {"exif:ShutterSpeedValue", "-1/1"}}},
        {"aperture 4", [](EXIF& e) { e.exposure.aperture = 4.0; },
         {{"exif:FNumber", "4/1"}, {"exif:ApertureValue", "4/1"}}},
        {"aperture 0", [](EXIF& e) { e.exposure.aperture = 0.0; },
         {{"exif:FNumber", "0/1"}, {"exif:ApertureValue", std::nullopt}}},
        {"lens", [](EXIF& e) {
             e.photo.minFocalLength = 24.0;
             e.photo.maxFocalLength = 70.0;
             e.photo.minFocalAperture = 2.8;
             e.photo.maxFocalAperture = 2.8;
         },
         {{"aux:LensInfo", "24/1 70/1 14/5 14/5"}}},
        {"lens without apertures", [](EXIF& e) {
             e.photo.minFocalLength = 50.0;
             e.photo.maxFocalLength = 50.0;
         },
         {{"aux:LensInfo", "50/1 50/1 0/0 0/0"}}},
        {"sizes and codes", [](EXIF& e) {
             e.image.pixelWidth = 6000;
             e.image.orientation = EXIFOrientation::RightTop;
             e.photo.colorSpace = EXIFColorSpace::Uncalibrated;
             e.photo.focalLength = 35.0;
         },
         {{"tiff:ImageWidth", "6000"}, {"exif:PixelXDimension", "6000"}, {"tiff:Orientation", "6"},
          {"exif:ColorSpace", "65535"}, {"exif:FocalLength", "35.0"}}},
        {"dates in their own wall-clock", [](EXIF& e) {
             e._captureDateLocal = Platform::Date(std::chrono::seconds(1609502400)); // 2021-01-01 12:00:00
         },
         {{"xmp:ModifyDate", "2021-01-01T12:00:00"}, {"exif:DateTimeOriginal", "2021-01-01T12:00:00"},
          {"xmp:CreateDate", "2021-01-01T12:00:00"}}},
        {"latitude only", [](EXIF& e) { e.gps.setLatitude(45.5, std::string("N")); },
         {{"exif:GPSLatitude", std::nullopt}, {"exif:GPSAltitude", std::nullopt}}},
        {"altitude only", [](EXIF& e) { e.gps.altitude = 12.5; },
         {{"exif:GPSAltitude", "25/2"}, {"exif:GPSLatitude", std::nullopt}}},
        {"position", [](EXIF& e) {
             e.gps.setLatitude(45.5, std::string("S"));
             e.gps.setLongitude(7.25, std::string("E"));
         },
         {{"exif:GPSLatitude", "45,30.000000S"}, {"exif:GPSLongitude", "7,15.000000E"},
          {"exif:GPSLatitudeRef", "S"}, {"exif:GPSLongitudeRef", "E"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto meta = container();
        meta.exif = EXIF(std::nullopt, std::nullopt, std::nullopt);
        c.set(*meta.exif);
        Parsed packet(xmpPacket(meta, false));
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(packet.attribute(name), value) << name;
        EXPECT_TRUE(packet.description.child("exif:Flash"));
    }
}

TEST(XMPPacket, RightsAndStructures) {
    auto meta = container();
    meta.iptc = IPTC();
    meta.iptc->copyright.copyright = std::string("\xC2\xA9 2021 Studio");
    meta.iptc->contact.creator = std::vector<std::string>{"Ann", "Bo"};
    meta.iptc->contact.city = std::string("Oslo");
    meta.iptc->extended.peopleShown = std::vector<std::string>{};
    meta.iptc->status.title = std::string("From IPTC");
    Parsed packet(xmpPacket(meta, false));
    EXPECT_EQ(packet.alt("dc:rights"), "(c) 2021 Studio");
    EXPECT_EQ(packet.attribute("xmpRights:Marked"), "True");
    EXPECT_EQ(packet.alt("dc:title"), "From IPTC");
    EXPECT_EQ(packet.attribute("xmlns:Iptc4xmpExt"), "http://iptc.org/std/Iptc4xmpExt/2008-02-29/");
    EXPECT_TRUE(packet.description.child("Iptc4xmpExt:PersonInImage").child("rdf:Bag")) << "an empty list is written";
    auto creators = packet.description.child("dc:creator").child("rdf:Seq");
    EXPECT_EQ(std::distance(creators.children("rdf:li").begin(), creators.children("rdf:li").end()), 2);
    EXPECT_EQ(std::string(packet.description.child("Iptc4xmpCore:CreatorContactInfo").attribute("Iptc4xmpCore:CiAdrCity").value()),
              "Oslo");

    meta.iptc->copyright.copyright = std::string("A \xE2\x80\xA2 B");
    Parsed bullet(xmpPacket(meta, false));
    EXPECT_FALSE(bullet.alt("dc:rights"));
    EXPECT_FALSE(bullet.attribute("xmpRights:Marked"));

    meta.exif = EXIF(std::nullopt, std::nullopt, std::nullopt);
    meta.exif->photo.userComment = std::string("note");
    Parsed comment(xmpPacket(meta, false));
    EXPECT_EQ(std::string(comment.description.child("exif:UserComment").child("rdf:Alt").child("rdf:li").attribute("xml:lang").value()),
              "x-repair");
}
