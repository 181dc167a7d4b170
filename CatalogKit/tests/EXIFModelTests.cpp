#include <gtest/gtest.h>

#include <cmath>

#include "CatalogKit/Utils/EXIF.h"
#include "CatalogKit/Utils/ExifToolLib.h"
#include "CatalogKit/Utils/MetaUtilities.h"
#include "Platform/Foundation/DateText.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;

namespace {

Platform::Date utc(const std::string& text) {
    return *Platform::DateText::parse(text, "yyyy-MM-dd HH:mm:ss", Platform::TimeZone::utc());
}

EXIF empty() { return EXIF(std::nullopt, std::nullopt, std::nullopt); }

} // namespace

TEST(EXIFModel, EmptyValueAndDateFallbacks) {
    auto e = empty();
    EXPECT_EQ(e.flash.tagValue(), 0);
    EXPECT_EQ(EXIF::ExifExposure::epsilon, 0.00001);
    EXPECT_EQ(e.photo, EXIF::ExifPhoto());
    EXPECT_FALSE(e.captureDate());
    e._captureDateLocal = utc("2020-05-01 10:00:00");
    e._captureDateOffset = 7200;
    EXPECT_EQ(e.originalDateLocal(), e._captureDateLocal);
    EXPECT_EQ(e.digitizedDateLocal(), e._captureDateLocal);
    EXPECT_EQ(e.originalDateOffset(), 7200);
    EXPECT_EQ(e.digitizedDateOffset(), 7200);
    e.setOriginalDateLocal(utc("2020-05-01 09:00:00"));
    EXPECT_EQ(e.originalDateOffset(), std::nullopt);
    e.setOriginalDateOffset(3600);
    EXPECT_EQ(e.originalDateOffset(), 3600);
    const auto zoned = e.captureDate();
    ASSERT_TRUE(zoned);
    EXPECT_EQ(zoned->date, utc("2020-05-01 08:00:00"));
    EXPECT_EQ(zoned->timeZone.secondsFromGMT(zoned->date), 7200);
    EXPECT_EQ(e._captureDateLocal, utc("2020-05-01 10:00:00"));
}

TEST(EXIFModel, DistinctOriginalTimeZoneAndVersion) {
    auto e = empty();
    EXPECT_FALSE(e.hasDistinctOriginalDate());
    e._originalDateLocal = utc("2020-01-01 00:00:00");
    EXPECT_TRUE(e.hasDistinctOriginalDate());
    e._captureDateLocal = e._originalDateLocal;
    EXPECT_FALSE(e.hasDistinctOriginalDate());
    e.timezone = Platform::TimeZone::gmtOffset(3600);
    EXPECT_EQ(e.timezoneIdentifier(), std::nullopt);
    e.timezone = Platform::TimeZone::named("Europe/Paris");
    EXPECT_EQ(e.timezoneIdentifier(), "Europe/Paris");
    struct Case {
        const char* version;
        const char* code;
    } versions[] = {{"2.3", "0230"}, {"2.31", "0231"}, {"0230", "0230"}, {"10.0", "1000"}, {"2.2.1", "0221"},
                    {"", "0000"}};
    for (const auto& c : versions) {
        e.version = c.version;
        EXPECT_EQ(e.exifVersionCode(), c.code) << c.version;
    }
}

TEST(EXIFModel, LensTexts) {
    EXIF::ExifPhoto photo;
    photo.setLensSpecification({24, 70, 2.8, 2.8});
    EXPECT_EQ(photo.lensInfo(), "24/1 70/1 14/5 14/5");
    photo.minFocalAperture.reset();
    photo.minFocalLength = photo.maxFocalLength = 50;
    photo.maxFocalAperture = 1.8;
    EXPECT_EQ(photo.lensInfo(), "50/1 50/1 0/0 0/0");
    photo.setLensInfo(std::string("24/1 70/1 14/5"));
    EXPECT_EQ(photo.minFocalLength, 50);
    photo.setLensInfo(std::string("24/1  70/1 14/5 14/5"));
    EXPECT_EQ(photo.minFocalLength, 50);
    photo.setLensInfoRationals(std::vector<std::string>{"24/1", "70/1", "14/5", "4/1"});
    EXPECT_EQ(photo.minFocalAperture, 2.8);
    EXPECT_EQ(photo.maxFocalAperture, 4);
    photo.setLensSpecification({1, 2, 3});
    EXPECT_EQ(photo.minFocalLength, 24);
    photo.focalLength = 50;
    EXPECT_EQ(photo.focalLengthText(), "50.0mm");
    photo.focalLength = 23.5;
    EXPECT_EQ(photo.focalLengthText(), "23.5mm");
    photo.focalLengthIn35mmFilm = 35;
    EXPECT_EQ(photo.focalLength35mmText(), "35mm");
    EXPECT_EQ(EXIF::ExifPhoto::focalLengthFromText(std::string("lens 35MM")), 35);
    EXPECT_EQ(EXIF::ExifPhoto::focalLengthFromText(std::string("35 mm")), std::nullopt);
    photo.make = "NIKON CORPORATION";
    EXPECT_EQ(photo.cameraMake(), CameraMake::Nikon);
}

TEST(EXIFModel, ExposureTexts) {
    EXIF::ExifExposure x;
    struct Case {
        double time;
        std::optional<std::string> text;
    } times[] = {{0.004, "1/250s"}, {2.54, "2.5s"}, {0.000005, std::nullopt}, {0.125, "1/8s"}, {0.8, "1/1s"}};
    for (const auto& c : times) {
        x.exposureTime = c.time;
        EXPECT_EQ(x.exposureTimeText(), c.text) << c.time;
    }
    x.exposureTime = 0.8;
    x.aperture = 2;
    EXPECT_EQ(x.exposureSummary(), "1s at \xF0\x9D\x91\x93/2.0");
    x.aperture = 11;
    EXPECT_EQ(x.apertureText(), "\xF0\x9D\x91\x93/11.0");
    x.exposureBiasValue = -0.7;
    EXPECT_EQ(x.exposureBiasText(), std::nullopt);
    x.exposureBiasValue = 0;
    EXPECT_EQ(x.exposureBiasText(), "0.0 ev");
    x.aperture = 2.8;
    EXPECT_NEAR(*x.apertureValue(), 2.97, 0.005);
    x.setApertureValue(4);
    EXPECT_DOUBLE_EQ(*x.aperture, 4);
    x.setShutterSpeedValue(8);
    EXPECT_DOUBLE_EQ(*x.exposureTime, 1.0 / 256);
    x.setShutterSpeedValue(-1);
    EXPECT_DOUBLE_EQ(*x.exposureTime, 2);
    x.setShutterSpeedValue(std::nullopt);
    EXPECT_DOUBLE_EQ(*x.exposureTime, 2);
    x.ISO = 400;
    EXPECT_EQ(x.isoText(), "ISO 400");
}

TEST(EXIFModel, FlashAndOrientedSizes) {
    EXIF::ExifFlash flash(0x19);
    EXPECT_TRUE(flash.exifFired);
    EXPECT_EQ(flash.exifMode, 3);
    EXPECT_EQ(flash.exifReturn, 0);
    for (int v = 0; v < 128; ++v)
        EXPECT_EQ(EXIF::ExifFlash(v).tagValue(), v);
    EXIF::ExifImage image{EXIFOrientation::RightTop, 6000, 4000};
    EXPECT_EQ(image.orientedWidth(), 4000);
    image.orientation.reset();
    EXPECT_EQ(image.orientedWidth(), 6000);
    EXIF::ExifVideo video;
    video.codec = "h264";
    EXPECT_EQ(video.summaryText(), "h264, ");
    video.bitDepth = 10;
    EXPECT_EQ(video.summaryText(), "h264, 10 bits");
    EXIF::ExifAudio audio{"aac", 48000, 16};
    EXPECT_EQ(audio.summaryText(), "aac, 16 bits, 48000 Hz");
}

TEST(EXIFGPSGroup, SignedValuesReferencesAndMerge) {
    ExifGPS gps;
    gps.setLatitude(std::optional<double>(-33.5));
    EXPECT_EQ(gps._latitude, 33.5);
    EXPECT_EQ(gps._latitudeRef, ExifLatitudeRef::S);
    EXPECT_EQ(gps.latitude(), -33.5);
    gps.setLatitude(std::nullopt);
    EXPECT_FALSE(gps._latitude);
    EXPECT_EQ(gps._latitudeRef, ExifLatitudeRef::S);
    struct Case {
        double value;
        const char* reference;
        ExifLatitudeRef stored;
    } cases[] = {{33.5, "S", ExifLatitudeRef::S}, {-33.5, "S", ExifLatitudeRef::N}, {33.5, "Q", ExifLatitudeRef::N}};
    for (const auto& c : cases) {
        ExifGPS g;
        g.setLatitude(c.value, std::string(c.reference));
        EXPECT_EQ(g._latitude, 33.5);
        EXPECT_EQ(g._latitudeRef, c.stored);
    }
    ExifGPS direction(std::nullopt, std::nullopt, -90.0, std::nullopt);
    EXPECT_EQ(direction._imgDirection, 270);
    EXPECT_EQ(direction._imgDirectionRef, ExifImgDirectionRef::T);
    ExifGPS mine(10, std::nullopt, std::nullopt, std::nullopt);
    ExifGPS other(20, -5, 45, 100);
    other._imgDirectionRef = ExifImgDirectionRef::M;
    mine.merge(other);
    EXPECT_EQ(mine.latitude(), 10);
    EXPECT_EQ(mine.longitude(), -5);
    EXPECT_EQ(mine._imgDirection, 45);
    EXPECT_FALSE(mine._imgDirectionRef);
    EXPECT_EQ(mine.altitude, 100);
    ExifGPS unchanged;
    unchanged.fill("not a position");
    EXPECT_EQ(unchanged, ExifGPS());
    unchanged.fill("+48.85-002.35+35.5/");
    EXPECT_EQ(unchanged.longitude(), -2.35);
    EXPECT_EQ(ExifGPS::altitudeFromISO6709("+1+2+3/"), 3);
}

TEST(EXIFGPSGroup, Texts) {
    ExifGPS gps;
    EXPECT_EQ(gps.description(), "Latitude:-  Longitude:-  Altitude:-");
    gps.setLatitude(33.865143, std::string("S"));
    EXPECT_EQ(gps.xmpLatitude(), "33,51.908580S");
    EXPECT_EQ(gps.latitudeDMS(), "33°51'54.514800\" S");
    EXPECT_EQ(gps.latitudeText(), "-33.865143S");
    gps.altitude = -12.5;
    EXPECT_EQ(gps.altitudeText(), "12.500000");
    EXIF e = EXIF(std::nullopt, std::nullopt, std::nullopt);
    e.gps.altitude = 3;
    EXPECT_TRUE(e.hasGPS());
    e.gps = ExifGPS();
    e.gps.setLatitude(std::optional<double>(1));
    EXPECT_FALSE(e.hasGPS());
}

namespace {

class RecordingWriter : public ExifToolLib {
public:
    bool writeGPSData(double latitude, double longitude, const std::string& file) override {
        calls.push_back({latitude, longitude, std::nullopt, file});
        return result;
    }
    bool writeGPSData(double latitude, double longitude, double altitude, const std::string& file) override {
        calls.push_back({latitude, longitude, altitude, file});
        return result;
    }
    struct Call {
        double latitude, longitude;
        std::optional<double> altitude;
        std::string file;
    };
    std::vector<Call> calls;
    bool result = true;
};

} // namespace

TEST(EXIFGPSGroup, WritingIntoAFile) {
    QuilloTest::TempDir dir;
    RecordingWriter writer;
    ExifGPS gps;
    try {
        gps.write(dir.file("missing.jpg"), writer);
        FAIL();
    } catch (const MetadataError& error) {
        EXPECT_EQ(error.code(), MetadataError::Code::noSuchFileError);
    }
    const auto file = dir.write("a.jpg", "x").string();
    gps.write(file, writer);
    EXPECT_TRUE(writer.calls.empty());
    gps.setLatitude(std::optional<double>(-10));
    gps.setLongitude(std::optional<double>(20));
    gps.write(file, writer);
    ASSERT_EQ(writer.calls.size(), 1u);
    EXPECT_EQ(writer.calls[0].latitude, -10);
    EXPECT_FALSE(writer.calls[0].altitude);
    gps.altitude = 5;
    writer.result = false;
    try {
        gps.write(file, writer);
        FAIL();
    } catch (const MetadataError& error) {
        EXPECT_EQ(error.code(), MetadataError::Code::failedToWriteGPSData);
    }
    EXPECT_EQ(writer.calls.back().altitude, 5);
}
