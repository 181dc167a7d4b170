#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "CatalogKit/Utils/EXIFCodes.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "CatalogKit/Utils/MetadataDates.h"
#include "CatalogKit/Utils/MetadataValues.h"
#include "CatalogKit/Utils/VideoMetadata.h"
#include "CatalogKit/Utils/VideoType.h"
#include "CatalogKitLogCapture.h"
#include "Platform/Foundation/DateText.h"
#include "TavikXMPKit/XMLElement.h"
#include "TavikXMPKit/XMPFile.h"

using namespace CatalogKit;
using nlohmann::json;

namespace {

Platform::Date utc(const std::string& text) {
    return *Platform::DateText::parse(text, "yyyy-MM-dd HH:mm:ss.SSS", Platform::TimeZone::utc());
}

std::shared_ptr<TavikXMPKit::XMPFile> packet(const std::string& attributes) {
    const std::string text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description " + attributes +
                             "/></rdf:RDF></x:xmpmeta>";
    return TavikXMPKit::XMPFile::make(Platform::Data(text.begin(), text.end()));
}

} // namespace

TEST(MetadataCoercions, LooselyTypedValues) {
    EXPECT_EQ(readFirstText(json::array({"a", "b"})), "a");
    EXPECT_EQ(readFirstText(json::array()), std::nullopt);
    EXPECT_EQ(readFirstText(json("a")), std::nullopt);
    EXPECT_EQ(readInteger(json("42")), 42);
    EXPECT_EQ(readInteger(json("+42")), 42);
    EXPECT_EQ(readInteger(json(" 42")), std::nullopt);
    EXPECT_EQ(readInteger(json("4.2")), std::nullopt);
    EXPECT_EQ(readInteger(json("99999999999999999999")), std::nullopt);
    EXPECT_EQ(readInteger(json(7)), 7);
    EXPECT_EQ(readInteger(json(7.0)), 7);
    EXPECT_EQ(readInteger(json(7.5)), std::nullopt);
    EXPECT_EQ(readNumber(json("2.8")), 2.8);
    EXPECT_EQ(readNumber(json("1e-3")), 0.001);
    EXPECT_EQ(readNumber(json("2.8 ")), std::nullopt);
    EXPECT_EQ(readNumber(json(5)), 5.0);
    auto list = readIntegerList(json::array({"1", "x", 3}));
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<std::optional<std::int64_t>>{1, std::nullopt, 3}));
    EXPECT_FALSE(readIntegerList(json("1")));
}

TEST(MetadataCoercions, ExifDatesAndOffsets) {
    auto reading = readExifDate(std::string("2021:07:14 10:20:30"), std::string("5"), std::string("+02:00"));
    EXPECT_EQ(reading.date, utc("2021-07-14 10:20:30.500"));
    EXPECT_EQ(reading.offset, 7200);
    auto dashes = readExifDate(std::string("2021-07-14 10:20:30"), std::nullopt, std::string("+02:00"));
    EXPECT_FALSE(dashes.date);
    EXPECT_FALSE(dashes.offset);
    EXPECT_EQ(offsetText(3600), "+01:00");
    EXPECT_EQ(offsetText(0), "+00:00");
    EXPECT_EQ(offsetText(-16200), "-04:30");
    EXPECT_EQ(offsetText(59), "+00:00");
    EXPECT_EQ(offsetText(-59), "-00:00");
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    } offsets[] = {{"+02:00", 7200}, {"-0530", -19800}, {" +14:00 ", 50400}, {"+15:00", std::nullopt},
                   {"02:00", std::nullopt}, {"+2:00", std::nullopt}, {"+02:60", std::nullopt}};
    for (const auto& c : offsets)
        EXPECT_EQ(offsetSeconds(std::string(c.text)), c.seconds) << c.text;
}

TEST(MetadataCoercions, CaptureDateFromXMP) {
    auto both = packet("exif:DateTimeOriginal=\"2020-01-02T03:04:05\" photoshop:DateCreated=\"2019-01-01\"");
    EXPECT_EQ(readCaptureDate(*both)->date, utc("2020-01-02 03:04:05.000"));
    auto fallback = packet("exif:DateTimeOriginal=\"garbage\" photoshop:DateCreated=\"2019-01-01T10:00:00+01:00\"");
    auto parsed = readCaptureDate(*fallback);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->date, utc("2019-01-01 10:00:00.000"));
    EXPECT_EQ(parsed->offset, 3600);
}

TEST(MetadataCoercions, DateAndOffsetTexts) {
    struct Case {
        const char* text;
        const char* date;
        std::optional<std::int64_t> offset;
    } cases[] = {
        {"2021:07:14 10:20:30", "2021-07-14 10:20:30.000", std::nullopt},
        {"2021-07-14T10:20:30.25+02:00", "2021-07-14 10:20:30.250", 7200},
        {"2021-07-14T10:20-0500", "2021-07-14 10:20:00.000", -18000},
        {"2021-07-14", "2021-07-14 00:00:00.000", std::nullopt},
        {"2021-07-14T10:20:30Z", "2021-07-14 10:20:30.000", 0},
    };
    for (const auto& c : cases) {
        auto parsed = MetaUtilities::dateAndOffset(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->date, utc(c.date)) << c.text;
        EXPECT_EQ(parsed->offset, c.offset) << c.text;
    }
    EXPECT_FALSE(MetaUtilities::dateAndOffset("14/07/2021"));
    EXPECT_FALSE(MetaUtilities::dateAndOffset("2021-02-30"));
}

TEST(MetadataCoercions, SubSecondsAndFormatters) {
    struct Case {
        std::optional<std::string> text;
        double seconds;
    } cases[] = {{"5", 0.5},   {"25", 0.25}, {"123456", 0.123}, {" 07 ", 0.07}, {"1.5", 0},
                 {"-5", 0},    {"500", 0.5}, {"0005", 0},       {"", 0},        {std::nullopt, 0},
                 {"12a", 0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(subSecondInterval(c.text), c.seconds) << c.text.value_or("(none)");
    Platform::TimeZone::setCurrentForTesting("Asia/Tokyo");
    EXPECT_EQ(makeUTCDateFormatter("yyyy-MM-dd").date("2021-07-14"), utc("2021-07-14 00:00:00.000"));
    EXPECT_EQ(MetaUtilities::underscoreDateFormatter().date("2023-05-01 14_30_05"),
              utc("2023-05-01 14:30:05.000"));
    Platform::TimeZone::setCurrentForTesting("");
}

TEST(MetadataCoercions, XMPListElement) {
    EXPECT_EQ(xmpListElement("dc:creator", "rdf:Seq", std::nullopt, std::nullopt), nullptr);
    auto element = xmpListElement("dc:creator", "rdf:Seq", std::map<std::string, std::string>{{"xml:lang", "en"}},
                                  std::vector<std::string>{"Ann", "Bob"});
    ASSERT_TRUE(element);
    const auto* seq = element->firstChild("rdf:Seq");
    ASSERT_TRUE(seq);
    ASSERT_EQ(seq->children().size(), 2u);
    EXPECT_EQ(seq->children()[1]->text(), "Bob");
    EXPECT_EQ(*seq->children()[0]->attribute("xml:lang"), "en");
}

TEST(MetadataParsers, FileRecognition) {
    EXPECT_TRUE(ImageTypes::isRawFile("/a/IMG_1.CR3"));
    EXPECT_FALSE(ImageTypes::isRawFile("/a/IMG_1.jpg"));
    EXPECT_FALSE(ImageTypes::isRawFile("/a/IMG_1"));
    EXPECT_TRUE(ImageTypes::isImageFile("DNG"));
    EXPECT_TRUE(ImageTypes::isImageFile("nef"));
    EXPECT_FALSE(ImageTypes::isImageFile("mov"));
    EXPECT_TRUE(VideoTypes::isVideo("/a/b.R3D"));
    EXPECT_FALSE(VideoTypes::isVideo("/a/b.mxf"));
    EXPECT_TRUE(isVideoFile("clip.MOV"));
    EXPECT_TRUE(isVideoFile("clip.braw"));
    EXPECT_TRUE(isVideoFile("clip.mxf"));
    EXPECT_FALSE(isVideoFile("clip.ari"));
    EXPECT_FALSE(isVideoFile("clip.crm"));
    EXPECT_TRUE(isEIPFile("a.EIP"));
    EXPECT_FALSE(isEIPFile("a.eip.zip"));
    struct Case {
        std::optional<std::string> extension;
        bool restricted;
        VideoType type;
    } types[] = {{"MOD", false, VideoType::MPEG}, {"m2t", false, VideoType::MTS}, {"hevf", false, VideoType::HEVC},
                 {"M4V", false, VideoType::MP4},  {"braw", false, VideoType::RAW}, {"ari", false, VideoType::RAW},
                 {"ari", true, VideoType::Unknown}, {std::nullopt, false, VideoType::Unknown},
                 {"", false, VideoType::Unknown}};
    for (const auto& c : types)
        EXPECT_EQ(VideoTypes::fromFileExtension(c.extension, c.restricted), c.type) << c.extension.value_or("-");
    EXPECT_EQ(VideoTypes::fromRawValue("MOV"), VideoType::MOV);
    EXPECT_EQ(VideoTypes::fromRawValue("mov"), std::nullopt);
}

TEST(MetadataParsers, RationalsAnglesAndFNumbers) {
    EXPECT_EQ(MetaUtilities::rationalValue(std::string("1/250")), 0.004);
    EXPECT_EQ(MetaUtilities::rationalValue(std::string("28/10")), 2.8);
    EXPECT_EQ(MetaUtilities::rationalValue(std::string("2.8/1")), 2.8);
    for (const char* refused : {"1/0", "5", " 1/2", "1/2/3", "/2"})
        EXPECT_EQ(MetaUtilities::rationalValue(std::string(refused)), std::nullopt) << refused;
    EXPECT_EQ(MetaUtilities::normalizedDegrees(370), 10);
    EXPECT_EQ(MetaUtilities::normalizedDegrees(-10.5), 349.5);
    EXPECT_EQ(MetaUtilities::normalizedDegrees(-90), 270);
    EXPECT_EQ(MetaUtilities::normalizedDegrees(360), 0);
    EXPECT_EQ(MetaUtilities::normalizedDegrees(-0.5), -0.5);
    for (const char* accepted : {"f/2.8", "F2.8", "\xEF\xBD\x86/2.8", "\xF0\x9D\x91\x93/2.8"})
        EXPECT_EQ(fNumber(std::string(accepted)), 2.8) << accepted;
    EXPECT_EQ(fNumber(std::string("/4")), 4.0);
    EXPECT_EQ(fNumber(std::string("11")), 11.0);
    for (const char* refused : {"2,8", "f/2.8 ", "f 2.8", "f2,8", ""})
        EXPECT_EQ(fNumber(std::string(refused)), std::nullopt) << refused;
    EXPECT_EQ(rationalApproximation(24, 0.000001), (std::pair<std::int64_t, std::int64_t>{24, 1}));
    EXPECT_EQ(rationalApproximation(2.8, 0.000001), (std::pair<std::int64_t, std::int64_t>{14, 5}));
    EXPECT_EQ(rationalApproximation(INFINITY, 0.001), (std::pair<std::int64_t, std::int64_t>{0, 0}));
    EXPECT_EQ(rationalApproximation(NAN, 0.001), (std::pair<std::int64_t, std::int64_t>{0, 1}));
}

TEST(MetadataParsers, Coordinates) {
    auto [n1, v1] = MetaUtilities::parseCoordinate("N 48 51 24", ParsedValue::latitude);
    EXPECT_EQ(n1, "N");
    EXPECT_NEAR(v1, 48.856666, 1e-5);
    auto [n2, v2] = MetaUtilities::parseCoordinate("48°51'24\"N", ParsedValue::latitude);
    EXPECT_EQ(n2, "N");
    EXPECT_NEAR(v2, 48.856666, 1e-5);
    auto [w, v3] = MetaUtilities::parseCoordinate("-2,3522", ParsedValue::longitude);
    EXPECT_EQ(w, "W");
    EXPECT_DOUBLE_EQ(v3, 2.3522);
    auto [n4, v4] = MetaUtilities::parseCoordinate("N48", ParsedValue::latitude);
    EXPECT_EQ(n4, "N");
    EXPECT_EQ(v4, 48);
    try {
        MetaUtilities::parseCoordinate("48 51", ParsedValue::latitude);
        FAIL();
    } catch (const GPSParseError& error) {
        EXPECT_EQ(error.code(), GPSParseError::Code::invalidDirection);
    }
    EXPECT_THROW(MetaUtilities::parseCoordinate("abc", ParsedValue::latitude), GPSParseError);
    CatalogKitTest::CatalogKitLogCapture log;
    EXPECT_FALSE(convertCoordinate(std::string("12°30'"), ParsedValue::latitude));
    EXPECT_TRUE(log.contains("Metadata | GPS | Failed to parse the GPS coordinates in '12°30''"));

    auto a = MetaUtilities::coordinates("+48.8566+002.3522/");
    EXPECT_EQ(a.latitude, 48.8566);
    EXPECT_EQ(a.longitude, 2.3522);
    EXPECT_FALSE(a.altitude);
    auto b = MetaUtilities::coordinates("+48.85-002.35+35.5/");
    EXPECT_EQ(b.longitude, -2.35);
    EXPECT_EQ(b.altitude, 35.5);
    EXPECT_THROW(MetaUtilities::coordinates("48.8566"), MetadataError);
}

TEST(MetadataParsers, OrientationColourSpaceAndPlausibility) {
    EXPECT_EQ(MetaUtilities::orientation(0, 1), EXIFOrientation::RightTop);
    EXPECT_EQ(MetaUtilities::orientation(-1, 0), EXIFOrientation::BottomRight);
    EXPECT_EQ(MetaUtilities::orientation(0, -1), EXIFOrientation::LeftBottom);
    EXPECT_EQ(MetaUtilities::orientation(1, 0), EXIFOrientation::TopLeft);
    EXPECT_EQ(MetaUtilities::colorSpace(std::string("sRGB IEC61966-2.1")), EXIFColorSpace::sRGB);
    EXPECT_EQ(MetaUtilities::colorSpace(std::string("Adobe RGB (1998)")), EXIFColorSpace::AdobeRGB);
    EXPECT_EQ(MetaUtilities::colorSpace(std::nullopt), EXIFColorSpace::Unknown);
    EXPECT_FALSE(MetaUtilities::isPlausibleDate(utc("1899-06-01 00:00:00.000")));
    EXPECT_TRUE(MetaUtilities::isPlausibleDate(utc("2050-06-01 00:00:00.000")));
}

TEST(MetadataUtilities, BlobsAndMessages) {
    const Platform::Data payload{0x78, 0xC2, 0xFF, 0x00, 0x10, 0x01};
    EXPECT_EQ(blobUTF8FailureMessage(payload), "Could not decode LR Blob as UTF8: 78c2ff0010");
    EXPECT_EQ(gpsParseFailureMessage("x"), "Metadata | GPS | Failed to parse the GPS coordinates in 'x'");
    // A short blob or an XMP packet is returned as it is.
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    EXPECT_EQ(MetaUtilities::decodeLRBlobIfRequired(Platform::Data(xmp.begin(), xmp.end())),
              Platform::Data(xmp.begin(), xmp.end()));
    // The UTF-8 decoding failure is logged and the blob kept.
    CatalogKitTest::CatalogKitLogCapture log;
    Platform::Data broken{0, 0, 0, 0, 0x78, 0xC2, 0x9C, 0xFF, 0xFE, 0x01, 0x02};
    EXPECT_EQ(MetaUtilities::decodeLRBlobIfRequired(broken), broken);
    EXPECT_TRUE(log.contains("Could not decode LR Blob as UTF8: 78c29cfffe"));
}

TEST(MetadataUtilities, ReaderRegistryKeepsTheLastRegistration) {
    struct Reader : VideoMetadataReader {
        explicit Reader(std::string name) : name_(std::move(name)) {}
        VideoMetadata readMetadata(const std::filesystem::path&) override {
            VideoMetadata v;
            v.make = name_;
            return v;
        }
        std::string name_;
    };
    registerVideoMetadataReader([] { return std::make_unique<Reader>("first"); }, VideoStreamType::FFMpeg);
    registerVideoMetadataReader([] { return std::make_unique<Reader>("second"); }, VideoStreamType::FFMpeg);
    auto reader = videoMetadataReader(VideoStreamType::FFMpeg);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->readMetadata("/x").make, "second");
    EXPECT_FALSE(videoMetadataReader(VideoStreamType::CanonRaw));
}

TEST(EXIFCodes, CasesAndMakers) {
    EXPECT_EQ(EXIFFileSources::fromRawValue(0), std::nullopt);
    EXPECT_EQ(CameraMakes::fromRawValue(-1), CameraMake::Unknown);
    EXPECT_EQ(CameraMakes::fromRawValue(12), std::nullopt);
    EXPECT_EQ(CameraMakes::fromMake(std::string("NIKON CORPORATION")), CameraMake::Nikon);
    EXPECT_EQ(CameraMakes::fromMake(std::string("FUJIFILM")), CameraMake::Fuji);
    EXPECT_EQ(CameraMakes::fromMake(std::string("DJI")), CameraMake::DJI);
    EXPECT_EQ(CameraMakes::fromMake(std::string("Panasonic Leica")), CameraMake::Panasonic);
    EXPECT_EQ(CameraMakes::fromMake(std::string("Hasselblad")), CameraMake::Other);
    EXPECT_EQ(CameraMakes::fromMake(std::nullopt), CameraMake::Unknown);
    EXPECT_EQ(ExifRefs::latitudeRef("s"), std::nullopt);
    EXPECT_THROW(json("s").get<ExifLatitudeRef>(), std::exception);
    EXPECT_EQ(json("S").get<ExifLatitudeRef>(), ExifLatitudeRef::S);
    EXPECT_EQ(EXIFOrientationGeometry::fromRotation(-90), EXIFOrientation::TopLeft);
    EXPECT_EQ(EXIFOrientationGeometry::fromRotation(270), EXIFOrientation::LeftBottom);
    EXPECT_EQ(EXIFOrientationGeometry::applying(EXIFOrientation::RightTop, 1), EXIFOrientation::LeftTop);
    EXPECT_EQ(EXIFOrientationGeometry::applying(EXIFOrientation::BottomLeft, 3), EXIFOrientation::TopRight);
    EXPECT_EQ(EXIFOrientationGeometry::lightroomCode(EXIFOrientation::RightBottom), "CB");
    EXPECT_EQ(EXIFOrientationGeometry::orientedSize(EXIFOrientation::LeftTop, 3, 2), (std::pair<double, double>{2, 3}));
}
