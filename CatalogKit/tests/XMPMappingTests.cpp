#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/IPTC.h"
#include "CatalogKitLogCapture.h"
#include "MetadataFixtures.h"
#include "Platform/Foundation/DateText.h"
#include "TavikXMPKit/XMPFile.h"

using namespace CatalogKit;

namespace {

std::shared_ptr<TavikXMPKit::XMPFile> parse(const std::string& attributes, const std::string& body = "") {
    const auto text = CatalogKitTest::xmpPacket(
        "xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" "
        "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\" "
        "xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\" "
        "xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
        "xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\" "
        "xmlns:xmpRights=\"http://ns.adobe.com/xap/1.0/rights/\" " +
            attributes,
        body);
    auto file = TavikXMPKit::XMPFile::make(Platform::Data(text.begin(), text.end()));
    EXPECT_TRUE(file);
    return file;
}

Platform::Date utc(const std::string& text) {
    return *Platform::DateText::parse(text, "yyyy-MM-dd HH:mm:ss", Platform::TimeZone::utc());
}

} // namespace

TEST(EXIFFromXMP, OrientationSizesAndDates) {
    EXPECT_EQ(EXIF(*parse("")).image.orientation, EXIFOrientation::TopLeft);
    EXPECT_EQ(EXIF(*parse("tiff:Orientation=\"9\"")).image.orientation, std::nullopt);
    EXPECT_EQ(EXIF(*parse("tiff:ImageWidth=\"abc\" exif:PixelXDimension=\"4000\"")).image.pixelWidth, 4000);
    auto dates = EXIF(*parse("exif:DateTimeOriginal=\"nope\" photoshop:DateCreated=\"2020-01-02T03:04:05+01:00\" "
                             "exif:DateTimeDigitized=\"bad\" xmp:CreateDate=\"2020-01-01T00:00:00\""));
    EXPECT_EQ(dates._captureDateLocal, utc("2020-01-02 03:04:05"));
    EXPECT_EQ(dates._originalDateLocal, utc("2020-01-02 03:04:05"));
    EXPECT_EQ(dates._captureDateOffset, 3600);
    EXPECT_EQ(dates._digitizedDateLocal, std::nullopt);
    EXPECT_EQ(EXIF(*parse("xmp:CreateDate=\"2020-01-01T00:00:00\""))._digitizedDateLocal,
              utc("2020-01-01 00:00:00"));
}

TEST(EXIFFromXMP, ExposureAndCodes) {
    struct Case {
        const char* attribute;
        std::optional<double> time;
    } times[] = {{"1/250", 0.004}, {"2.5", 2.5}, {"1/0", std::nullopt}};
    for (const auto& c : times)
        EXPECT_EQ(EXIF(*parse(std::string("exif:ExposureTime=\"") + c.attribute + "\"")).exposure.exposureTime, c.time)
            << c.attribute;
    EXPECT_EQ(EXIF(*parse("exif:FNumber=\"28/10\"")).exposure.aperture, 2.8);
    EXPECT_DOUBLE_EQ(*EXIF(*parse("exif:ApertureValue=\"4/1\"")).exposure.aperture, 4.0);
    EXPECT_DOUBLE_EQ(*EXIF(*parse("exif:FNumber=\"2.8\" exif:ApertureValue=\"4/1\"")).exposure.aperture, 4.0);
    EXPECT_EQ(EXIF(*parse("exif:FocalLength=\"1/2\"")).photo.focalLength, std::nullopt);
    EXPECT_EQ(EXIF(*parse("exif:FocalLength=\"0.5\"")).photo.focalLength, 0.5);
    EXPECT_EQ(EXIF(*parse("exif:ColorSpace=\"65535\"")).photo.colorSpace, EXIFColorSpace::Uncalibrated);
    EXPECT_EQ(EXIF(*parse("exif:FileSource=\"0\"")).photo.fileSource, std::nullopt);
    EXPECT_EQ(EXIF(*parse("exif:SensingMethod=\"6\"")).photo.sensingMethod, std::nullopt);
    auto lens = EXIF(*parse("aux:LensInfo=\"24/1 70/1 14/5 14/5\" aux:Lens=\"Zoom\""));
    EXPECT_EQ(lens.photo.maxFocalLength, 70);
    EXPECT_EQ(lens.photo.lens, "Zoom");
    auto iso = EXIF(*parse("", "<exif:ISOSpeedRatings><rdf:Seq><rdf:li>400</rdf:li></rdf:Seq></exif:ISOSpeedRatings>"));
    EXPECT_EQ(iso.exposure.ISO, 400);
}

TEST(EXIFFromXMP, FlashAndGPS) {
    auto flash = EXIF(*parse("", "<exif:Flash exif:Fired=\"True\" exif:Function=\"FALSE\" exif:RedEyeMode=\"1\" "
                                 "exif:Mode=\"2\"/>"));
    EXPECT_TRUE(flash.flash.exifFired);
    EXPECT_FALSE(flash.flash.exifFunction);
    EXPECT_FALSE(flash.flash.exifRedEyeMode);
    EXPECT_EQ(flash.flash.exifMode, 2);
    EXPECT_EQ(flash.flash.exifReturn, 0);
    // Without a Flash property the defaults do not survive either.
    EXPECT_FALSE(EXIF(*parse("")).flash.exifFunction);
    auto direction = EXIF(*parse("exif:GPSImgDirection=\"-90/1\""));
    EXPECT_EQ(direction.gps._imgDirection, 270);
    EXPECT_EQ(direction.gps._imgDirectionRef, ExifImgDirectionRef::T);
    auto comma = EXIF(*parse("exif:GPSLatitude=\"48,8566N\" exif:GPSLongitude=\"2.3522E\""));
    EXPECT_DOUBLE_EQ(*comma.gps._latitude, 48.8566);
    EXPECT_EQ(comma.gps._latitudeRef, ExifLatitudeRef::N);
    EXPECT_DOUBLE_EQ(*comma.gps._longitude, 2.3522);
    auto plain = EXIF(*parse("exif:GPSLatitude=\"-33.9\" exif:GPSLongitude=\"151.2\""));
    EXPECT_EQ(plain.gps._latitude, 33.9);
    EXPECT_EQ(plain.gps._latitudeRef, ExifLatitudeRef::S);
    EXPECT_EQ(plain.gps._longitudeRef, ExifLongitudeRef::E);
    EXPECT_FALSE(EXIF(*parse("exif:GPSLatitude=\"10N\"")).gps._latitude);
    CatalogKitTest::CatalogKitLogCapture log;
    auto fallback = EXIF(*parse("exif:GPSLatitude=\"12°30'\" exif:GPSLongitude=\"2.5\""));
    EXPECT_TRUE(log.contains("Metadata | GPS | Failed to parse the GPS coordinates in '12°30''"));
    EXPECT_FALSE(fallback.gps._latitude);
    EXPECT_EQ(fallback.gps._longitude, 2.5);
    EXPECT_EQ(fallback.gps._longitudeRef, ExifLongitudeRef::E);
}

TEST(IPTCFromXMP, Groups) {
    auto iptc = IPTC(*parse(
        "photoshop:CaptionWriter=\"Ann, Bob,,\" photoshop:Credit=\"Agency\" xmp:CreatorTool=\"Tool\" "
        "photoshop:DateCreated=\"2021-05-01T10:00:00+02:00\" xmpRights:WebStatement=\"https://x\"",
        "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Title</rdf:li></rdf:Alt></dc:title>"
        "<dc:subject><rdf:Bag><rdf:li>k1</rdf:li><rdf:li>k2</rdf:li></rdf:Bag></dc:subject>"
        "<Iptc4xmpCore:CreatorContactInfo Iptc4xmpCore:CiAdrCity=\"Lyon\"/>"
        "<Iptc4xmpExt:PersonInImage><rdf:Bag><rdf:li>Cleo</rdf:li></rdf:Bag></Iptc4xmpExt:PersonInImage>"
        "<xmpMM:History><rdf:Seq><rdf:li stEvt:action=\"created\" stEvt:softwareAgent=\"Camera\"/></rdf:Seq>"
        "</xmpMM:History>"));
    EXPECT_EQ(iptc.contact.creator, (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(iptc.status.title, "Title");
    EXPECT_EQ(iptc.content.keywords, (std::vector<std::string>{"k1", "k2"}));
    EXPECT_EQ(iptc.content.descriptionWriter, (std::vector<std::string>{"Ann", "Bob", "", ""}));
    EXPECT_EQ(iptc.status.creditLine, std::vector<std::string>{"Agency"});
    EXPECT_EQ(iptc.contact.city, "Lyon");
    EXPECT_EQ(iptc.extended.peopleShown, std::vector<std::string>{"Cleo"});
    EXPECT_EQ(iptc.content.faces, std::vector<std::string>{"Cleo"});
    EXPECT_EQ(iptc.image.application, "Camera");
    EXPECT_EQ(iptc.copyright.copyrightInfoUrl, "https://x");
    EXPECT_EQ(iptc.image.dateCreated, utc("2021-05-01 08:00:00"));
    EXPECT_FALSE(iptc.content.events);
}

TEST(EXIFCompletion, FillsOnlyWhatIsUnset) {
    EXIF e(std::nullopt, std::nullopt, std::nullopt);
    e.photo.sceneType = EXIFSceneType::Unknown;
    e.fillMissing(nlohmann::json{{"SceneCaptureType", 2}, {"FileSource", "3"}, {"SceneType", 1}},
                  nlohmann::json{{"Orientation", 6}});
    EXPECT_EQ(e.image.orientation, EXIFOrientation::RightTop);
    EXPECT_EQ(e.photo.sceneCaptureType, EXIFSceneCaptureType::Portrait);
    EXPECT_EQ(e.photo.fileSource, EXIFFileSource::DigitalStillCamera);
    EXPECT_EQ(e.photo.sceneType, EXIFSceneType::Unknown);
    EXIF none(std::nullopt, std::nullopt, std::nullopt);
    none.fillMissing(nullptr, nullptr);
    EXPECT_FALSE(none.image.orientation);
}
