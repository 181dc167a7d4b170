/*
 * Checks how a colour profile name is judged to be HDR, by wording or by the middle number of an
 * nclc triple, and that standard-range or missing files yield no HDR thumbnail. The name tests
 * need no files; the last test writes a small JPEG into a temporary folder.
 */
#include <gtest/gtest.h>

#include "Core/ImageIO/ImageSource.h"
#include "MediaIO/HighRes/HDRImageDecoder.h"
#include "MediaIO/tests/HighResTestSupport.h"

using namespace MediaIO;

TEST(HDRImageDecoder, ProfileNames) {
    struct Case {
        const char* name;
        bool hdr;
    };
    const std::vector<Case> cases{
        {"Rec. ITU-R BT.2100 PQ", true}, {"Display P3 hlg", true},    {"nclc(9,16,9)", true},
        {"nclc(1,1,1)", false},          {"nclc( 9 , 18 , 9 )", true}, {"NCLC(9,16,9)", false},
        {"nclc(9,16)", false},           {"nclc(9,16,9,1)", false},    {"nclc)9,16,9(", false},
        {"nclc(9,,16,9)", true},         {"nclc(9,16,9) (copy)", false}, {"nclc(9,+16,9)", true},
        {"nclc(9,16a,9)", false},        {"sRGB IEC61966-2.1", false}, {"", false},
    };
    // A doubled comma does not shift the fields, so nclc(9,,16,9) still yields 16, while a fourth
    // value or trailing text rejects the name.
    for (const auto& c : cases)
        EXPECT_EQ(HDRImageDecoder::isHDRProfileName(c.name), c.hdr) << c.name;
    EXPECT_EQ(HDRImageDecoder::nclcTransferFunction("nclc(9,-16,9)"), -16);
    EXPECT_FALSE(HDRImageDecoder::nclcTransferFunction("nclc(9,++16,9)"));
    // A number too large for the integer gives no value instead of a wrapped one.
    EXPECT_FALSE(HDRImageDecoder::nclcTransferFunction("nclc(9,99999999999999999999,9)"));
    EXPECT_FALSE(HDRImageDecoder::nclcTransferFunction("nclc(9, ,9)"));
}

TEST(HDRImageDecoder, StandardRangeFilesAreNotHDRAndNothingIsDecoded) {
    QuilloTest::TempDir dir("hdr");
    auto path = HighResTest::writeJPEG(dir / "sdr.jpg", 32, 32);
    auto source = Core::ImageSource::make(std::filesystem::path(path));
    ASSERT_TRUE(source);
    EXPECT_FALSE(HDRImageDecoder::isHDR(*source));
    EXPECT_FALSE(HDRImageDecoder::decodeHDRThumbnail(path, 100));
    EXPECT_FALSE(HDRImageDecoder::decodeHDRThumbnail(dir / "missing.heic", 100));
}
