/*
 * Checks the colour profile values, the ICC resources behind them and the image operations that
 * assign or convert profiles. Most image tests start from a small solid sRGB picture and read the
 * first pixel back after conversion to sRGB, allowing a small rounding error. One test redirects
 * the profile folder for the whole program and has to restore it before it ends.
 */
#include <gtest/gtest.h>

#include <vips/vips8>

#include "Core/ColorProfiles/ColorProfileImages.h"
#include "Core/ColorProfiles/ColorSyncProfile.h"
#include "Core/Image/CGColorSpace.h"
#include "CoreLogCapture.h"
#include "TestTempDir.h"

using namespace Core;
using nlohmann::json;

namespace {
// Builds an opaque picture of one colour, stored as RGBA with unpremultiplied alpha and tagged
// sRGB.
CGImageRef solidImage(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::size_t w = 4, std::size_t h = 3) {
    Platform::Data bytes;
    for (std::size_t i = 0; i < w * h; ++i)
        bytes.insert(bytes.end(), {r, g, b, 255});
    CGImage::Format format;
    format.bitmapInfo = static_cast<std::uint32_t>(CGImageAlphaInfo::last);
    format.colorSpace = CGColorSpace::named(CGColorSpace::sRGB);
    return CGImage::make(w, h, format, bytes);
}

// Reads red, green and blue of the first pixel. Going through convert gives a known byte order
// whatever layout the image had, with alpha in byte 0.
std::array<int, 3> firstPixel(const CGImageRef& image) {
    auto bytes = ImageUtilities::convert(image, CoreColorProfile::sRGB(), CoreColorProfile::sRGB())->bytes();
    return {bytes[1], bytes[2], bytes[3]}; // ARGB
}
} // namespace

TEST(CoreColorProfile, LookupByNameAndAliases) {
    EXPECT_EQ(CoreColorProfile::profile("Adobe RGB (1998)", std::nullopt), CoreColorProfile::AdobeRGB());
    EXPECT_EQ(CoreColorProfile::profile("AdobeRGB", std::nullopt), CoreColorProfile::AdobeRGB());
    EXPECT_EQ(CoreColorProfile::profile("ProPhoto", std::nullopt), CoreColorProfile::ProPhoto());
    // The lookup does not know "Melissa RGB", although a MelissaRGB profile exists, so the
    // fallback in the second argument comes back. A missing name behaves the same way on the next
    // line.
    EXPECT_EQ(CoreColorProfile::profile("Melissa RGB", CoreColorProfile::sRGB()), CoreColorProfile::sRGB());
    EXPECT_EQ(CoreColorProfile::profile(std::nullopt, CoreColorProfile::XYZ()), CoreColorProfile::XYZ());
    EXPECT_EQ(CoreColorProfile::profile("nothing", std::nullopt), std::nullopt);
    EXPECT_EQ(CoreColorProfile::knownProfiles().size(), 6u);
    EXPECT_EQ(CoreColorProfile::CIERGB().displayName(), "CIE RGB");
}

TEST(CoreColorProfile, JSONForm) {
    // The JSON form is an object with exactly one key that names the case; named also carries its
    // name in the payload.
    EXPECT_EQ(json(CoreColorProfile::sRGB()).dump(), R"({"sRGB":{}})");
    const auto p3 = CoreColorProfile::named("Display P3");
    EXPECT_EQ(json(p3).dump(), R"({"named":{"name":"Display P3"}})");
    EXPECT_EQ(json(p3).get<CoreColorProfile>(), p3);
    EXPECT_EQ(json::parse(R"({"MelissaRGB":{}})").get<CoreColorProfile>(), CoreColorProfile::MelissaRGB());
    // Two keys, no key and one unknown key all fail with the same message, even though the last
    // does hold one key.
    for (const char* bad : {R"({"sRGB":{},"XYZ":{}})", R"({})", R"({"Other":{}})"}) {
        try {
            (void)json::parse(bad).get<CoreColorProfile>();
            ADD_FAILURE() << bad;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
        }
    }
    // With a valid key but a missing or wrongly typed name, the JSON library's own exception comes
    // through instead.
    EXPECT_THROW((void)json::parse(R"({"named":{}})").get<CoreColorProfile>(), json::exception);
    EXPECT_THROW((void)json::parse(R"({"named":{"name":3}})").get<CoreColorProfile>(), json::exception);
}

TEST(CoreColorProfile, ErrorsDescribeThemselves) {
    EXPECT_STREQ(CoreColorSyncError::unKnownProfile("Pro Photo").what(), "Unknown color profile Pro Photo");
    EXPECT_STREQ(CoreColorSyncError::cannotBuildColorSyncTransform().what(),
                 "Cannot build the colorsync transformation");
    EXPECT_STREQ(CoreColorSyncError::cannotBuildOutputImage().what(), "Cannot build the output image");
    EXPECT_STREQ(CoreColorSyncError::cannotRenderOutputImage().what(), "Cannot render the output image");
}

TEST(ColorSyncProfiles, ShippedResourcesOpenWithTheirNames) {
    for (auto profile : {CoreColorProfile::ProPhoto(), CoreColorProfile::WideGamut(),
                         CoreColorProfile::CIERGB(), CoreColorProfile::MelissaRGB(), CoreColorProfile::sRGB(),
                         CoreColorProfile::AdobeRGB(), CoreColorProfile::XYZ()}) {
        auto sync = profile.colorSyncProfile();
        ASSERT_TRUE(sync) << profile.displayName();
        EXPECT_EQ(sync->description(), profile.displayName());
        // The image layer has no XYZ colour model; XYZ converts but cannot be assigned.
        EXPECT_EQ(static_cast<bool>(profile.cgColorSpace()), profile != CoreColorProfile::XYZ())
            << profile.displayName();
    }
    // An unknown name gives an empty colour space here; the error is raised only when an image
    // operation needs the profile.
    EXPECT_FALSE(CoreColorProfile::named("No Such Space").cgColorSpace());
}

TEST(ColorSyncProfiles, MissingAndBrokenResources) {
    CoreTest::CoreLogCapture capture;
    CoreTest::TempDir dir;
    // From here on profiles are looked up in the temporary folder, which is still empty.
    setICCProfilesFolderForTesting(dir.path());
    EXPECT_FALSE(profileInModule("ProPhoto"));
    EXPECT_TRUE(capture.lines().empty()); // silently
    EXPECT_FALSE(CoreColorProfile::ProPhoto().cgColorSpace());
    try {
        // The missing file surfaces as an unknown profile, reported as "Pro Photo" and not by the
        // resource name "ProPhoto".
        ImageUtilities::assignProfile(solidImage(1, 2, 3), CoreColorProfile::ProPhoto(), std::nullopt);
        ADD_FAILURE();
    } catch (const CoreColorSyncError& e) {
        EXPECT_EQ(e.code(), CoreColorSyncError::Code::unKnownProfile);
        EXPECT_STREQ(e.what(), "Unknown color profile Pro Photo");
    }
    // A file that exists but cannot be parsed also gives no profile, but unlike a missing one it
    // is logged, at critical level.
    dir.write("CIERGB.icc", "not a profile");
    EXPECT_FALSE(profileInModule("CIERGB"));
    EXPECT_TRUE(capture.contains("Error creating profile CIERGB: "));
    EXPECT_EQ(capture.lines().back().level, spdlog::level::critical);
    // The override outlives this test unless it is cleared, and later tests would then look for
    // profiles in the wrong folder.
    setICCProfilesFolderForTesting(std::nullopt);
}

TEST(ColorProfileImages, AssignKeepsValuesForSRGBAndAppliesGamma) {
    auto image = solidImage(200, 100, 50);
    // A gamma of 1.0 with the profile the image already has should leave the values as they were,
    // within one step of rounding.
    auto same = ImageUtilities::assignProfile(image, CoreColorProfile::sRGB(), 1.0);
    auto px = firstPixel(same);
    EXPECT_NEAR(px[0], 200, 1);
    EXPECT_NEAR(px[1], 100, 1);
    EXPECT_NEAR(px[2], 50, 1);
    auto darker = ImageUtilities::assignProfile(image, CoreColorProfile::sRGB(), 2.0);
    // Gamma is applied as a power on the 0 to 1 scale: 200/255 is about 0.784, its square about
    // 0.615, so red drops to 157.
    EXPECT_NEAR(firstPixel(darker)[0], std::lround(std::pow(200 / 255.0, 2.0) * 255), 2);
    // Values taken as Pro Photo look different once matched to sRGB.
    auto wide = ImageUtilities::assignProfile(image, CoreColorProfile::ProPhoto(), std::nullopt);
    // Assigning changes the meaning of the numbers, not the numbers. The shift shows only after
    // matching to sRGB, and red and blue together must move by more than 5.
    EXPECT_GT(std::abs(firstPixel(wide)[0] - 200) + std::abs(firstPixel(wide)[2] - 50), 5);
    try {
        ImageUtilities::assignProfile(image, CoreColorProfile::named("Nowhere"), std::nullopt);
        ADD_FAILURE();
    } catch (const CoreColorSyncError& e) {
        EXPECT_STREQ(e.what(), "Unknown color profile Nowhere");
    }
    EXPECT_EQ(
        ImageUtilities::assignProfileAsync(image, CoreColorProfile::sRGB(), std::nullopt).get()->width(), 4u);
}

TEST(ColorProfileImages, ConvertBetweenProfiles) {
    auto image = solidImage(255, 0, 0);
    auto toAdobe = ImageUtilities::convert(image, CoreColorProfile::sRGB(), CoreColorProfile::AdobeRGB());
    ASSERT_TRUE(toAdobe);
    EXPECT_EQ(toAdobe->width(), 4u);
    auto bytes = toAdobe->bytes();
    // Byte 1 is red. Full sRGB red comes to about 219 in Adobe RGB, well under the limit of 250.
    EXPECT_LT(bytes[1], 250); // sRGB red sits inside Adobe RGB's gamut
    EXPECT_EQ(bytes[0], 255); // alpha kept
    auto back = ImageUtilities::convert(toAdobe, CoreColorProfile::AdobeRGB(), CoreColorProfile::sRGB());
    // The intermediate image has 8 bits per channel, so the round trip may be off by a few steps.
    EXPECT_NEAR(back->bytes()[1], 255, 3);
    try {
        ImageUtilities::convert(image, CoreColorProfile::named("A"), CoreColorProfile::named("B"));
        ADD_FAILURE();
    } catch (const CoreColorSyncError& e) {
        EXPECT_STREQ(e.what(), "Unknown color profile A"); // the source is checked first
    }
}

TEST(ColorProfileImages, AssignIfDifferentKeepsATaggedImage) {
    ensureVips();
    CoreTest::TempDir dir;
    auto icc = ICCProfileFactory::sRGB();
    vips::VImage pixels = vips::VImage::black(8, 8, vips::VImage::option()->set("bands", 3)) + 120;
    // Adding 120 turns the vips image into floating point; the cast brings it back to 8 bits
    // before it is saved.
    pixels = pixels.cast(VIPS_FORMAT_UCHAR);
    const auto iccPath = dir.write("s.icc", std::string(icc.begin(), icc.end()));
    const auto png = (dir.path() / "tagged.png").string();
    pixels.pngsave(png.c_str(), vips::VImage::option()->set("profile", iccPath.c_str()));
    auto source = ImageSource::make(std::filesystem::path(png));
    ASSERT_TRUE(source);
    // The rest of the test means nothing unless the file really carries the sRGB tag.
    ASSERT_EQ(source->properties(0)->profileName(), "sRGB IEC61966-2.1");
    // The profile already matches, so the source image comes back as it is. A gamma of 3.0 would
    // visibly change the grey value of 120, which shows that gamma is skipped as well.
    auto untouched = ImageUtilities::assignProfileIfDifferrent(*source, CoreColorProfile::sRGB(), 3.0);
    EXPECT_EQ(untouched, source->image(0));
    auto assigned =
        ImageUtilities::assignProfileIfDifferrent(*source, CoreColorProfile::AdobeRGB(), std::nullopt);
    EXPECT_NE(assigned, source->image(0));
}
