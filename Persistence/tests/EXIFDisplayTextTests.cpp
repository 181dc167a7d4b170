#include <gtest/gtest.h>

#include "Persistence/Models/App/Metadata/EXIF.h"

using namespace Persistence;

TEST(EXIFDisplayTexts, ValueTexts) {
    struct Case {
        std::string actual;
        std::string expected;
    };
    const std::string f = "\u0192/";
    for (const auto& c : std::vector<Case>{
             {EXIF::focalLengthText(50), "50.0 mm"},
             {EXIF::focalLengthText(4.2333), "4.233 mm"},
             {EXIF::focalLengthText(0.0005), "0.001 mm"},
             {EXIF::focalLengthText(-0.0005), "-0.001 mm"},
             {EXIF::focalLengthText(std::nullopt), "-"},
             {EXIF::exposureBiasText(-0.3333), "-0.333 ev"},
             {EXIF::apertureText(2.8), f + "2.8"},
             {EXIF::apertureText(4), f + "4.0"},
             {EXIF::apertureText(1.41421), f + "1.414"},
             {EXIF::apertureText(1.4149), f + "1.414"},
             {EXIF::apertureText(0), "-"},
             {EXIF::apertureText(std::nan("")), "-"},
             {EXIF::exposureTimeText(0.004), "1/250s"},
             {EXIF::exposureTimeText(0.3), "1/4s"},
             {EXIF::exposureTimeText(1.0 / 8000), "1/8000s"},
             {EXIF::exposureTimeText(1), "1.0\"s"},
             {EXIF::exposureTimeText(2), "2.0\"s"},
             {EXIF::exposureTimeText(0), "0.0\"s"},
             {EXIF::exposureTimeStringText(std::string("1/250")), "1/250s"},
             {EXIF::isoText(400), "ISO 400"},
             {EXIF::pixelSizeText(std::optional<std::int64_t>(6000), std::optional<std::int64_t>(4000)),
              "6000x4000"},
             {EXIF::pixelSizeText(std::optional<std::int64_t>(6000), std::optional<std::int64_t>()), "-"},
             {EXIF::pixelSizeText(std::optional<double>(6000.9), std::optional<double>(4000.2)), "6000x4000"},
             {EXIF::pixelSizeText(std::optional<double>(6000.9), std::optional<double>(-1)), "-"},
             {EXIF::pixelSizeText(std::optional<double>(9223372036854775808.0), std::optional<double>(1)),
              "-"},
             {EXIF::whiteBalanceTemperatureText(EXIFLightSource::Daylight), "5200K"},
             {EXIF::whiteBalanceTemperatureText(EXIFLightSource::D65), "3200K"},
             {EXIF::whiteBalanceTemperatureText(EXIFLightSource::OtherLightSource), "5800K"},
             {EXIF::durationText(12.345), "12.35s"},
             {EXIF::fpsText(29.97), "29.97fps"},
             {EXIF::audioSampleRateText(48000), "48000 Hz"},
             {EXIF::videoBitDepthText(10), "10bits"},
             {EXIF::audioBitsPerSampleText(16), "16 bits"},
             {EXIF::codecText(std::string("avc1")), "avc1"},
             {EXIF::codecText(std::nullopt), "-"},
         })
        EXPECT_EQ(c.actual, c.expected);
}

TEST(EXIFDisplayTexts, RecordTextsAreAbsentWithoutValue) {
    EXIF e;
    EXPECT_EQ(e.apertureDisplayText(), std::nullopt);
    EXPECT_EQ(e.exposureTimeDisplayText(), std::nullopt);
    e.aperture = 1.4149;
    EXPECT_EQ(e.apertureDisplayText(), "\u0192/1.415");
    e.aperture = 0;
    EXPECT_EQ(e.apertureDisplayText(), "\u0192/0.0");
    e.exposureTimeString = "1/60";
    EXPECT_EQ(e.exposureTimeDisplayText(), "1/60s");
}

TEST(EXIFDisplayTexts, ExposureTimeConversions) {
    EXPECT_EQ(EXIF::exposureTimeStringFor(0.000001), std::nullopt);
    EXPECT_EQ(EXIF::exposureTimeStringFor(0.0000011), "1/909091");
    EXPECT_EQ(EXIF::exposureTimeStringFor(0.004), "1/250");
    EXPECT_EQ(EXIF::exposureTimeStringFor(2.5), "2.5\"");
    EXPECT_EQ(EXIF::exposureTimeStringFor(std::nan("")), std::nullopt);
    for (std::int64_t n : {2, 49, 250, 8000, 999999}) {
        auto x = EXIF::exposureTimeDenominator(n);
        ASSERT_TRUE(x) << n;
        EXPECT_EQ(EXIF::exposureTimeStringFor(*x), "1/" + std::to_string(n));
    }
    EXPECT_EQ(EXIF::exposureTimeDenominator(1), std::nullopt);
    EXPECT_EQ(EXIF::exposureTimeDenominator(1000000), std::nullopt);
    EXPECT_EQ(EXIF::exposureTimeFromText("1/250s"), EXIF::exposureTimeDenominator(250));
    EXPECT_EQ(EXIF::exposureTimeFromText("1/1"), 1.0);
    EXPECT_EQ(EXIF::exposureTimeFromText("2.5\"s"), 2.5);
    EXPECT_EQ(EXIF::exposureTimeFromText("0.5s"), 0.5);
    EXPECT_EQ(EXIF::exposureTimeFromText("abc"), std::nullopt);
    EXPECT_EQ(EXIF::exposureTimeFromText(""), std::nullopt);
}

TEST(EXIFDisplayTexts, UnitRemoval) {
    EXPECT_EQ(EXIF::removingFocalLengthUnit("50.0 mm"), "50.0");
    EXPECT_EQ(EXIF::removingFocalLengthUnit("50.0mm"), "50.0mm");
    EXPECT_EQ(EXIF::removingISOPrefix("ISO 400"), "400");
    EXPECT_EQ(EXIF::removingISOPrefix("iso 400"), "iso 400");
    EXPECT_EQ(EXIF::removingAperturePrefix("\u0192/2.8"), "2.8");
    EXPECT_EQ(EXIF::removingExposureBiasUnit("-0.3 ev"), "-0.3");
    EXPECT_EQ(EXIF::removingExposureTimeUnit("1/250s"), "1/250");
    EXPECT_EQ(EXIF::removingTemperatureUnit("5200K"), "5200");
}

TEST(ByteCountText, DecimalUnitsInFileStyle) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    for (const auto& c : std::vector<Case>{{0, "Zero KB"},
                                           {1, "1 byte"},
                                           {999, "999 bytes"},
                                           {1000, "1 KB"},
                                           {1500, "2 KB"},
                                           {999499, "999 KB"},
                                           {999500, "1 MB"},
                                           {1500000, "1.5 MB"},
                                           {2000000, "2 MB"},
                                           {1234567890, "1.23 GB"},
                                           {5000000000000, "5 TB"}})
        EXPECT_EQ(byteCountText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(EXIF::fileSizeText(std::nullopt), "-");
}
