/*
 * Checks colour values and their text forms, conversions between colour models, and the path, crop
 * and file helpers for drawing. The cases concentrate on edges: black, negative channels, hues
 * across 0 degrees, malformed text, numbers outside the integer range and crops outside the image.
 * Conversions are compared with a tolerance, while text and special cases must match exactly.
 */
#include <cmath>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/Color/CIEColors.h"
#include "Core/Color/RGBColor.h"
#include "Core/Drawing/BezierPath.h"
#include "ImageTestSupport.h"

using namespace Core;

TEST(RGBColor, HexTextAndHSV) {
    // Channels are rounded, not cut off: 0.5 × 255 is 127.5, which becomes 128, or 80 in hex.
    EXPECT_EQ(RGB_Color::hexString(1, 0.5, 0), "#FF8000");
    EXPECT_EQ(RGB_Color(1, 0, 0, 1).description(),
              "RGBColor [#FF0000] r=1.000, g=0.000, b=0.000, alpha=1.000");
    auto [h, s, v] = RGB_Color(0, 0, 1, 1).hsv();
    // hsv() gives the hue as a fraction of a full turn, so blue at 240 degrees is 4/6.
    EXPECT_NEAR(h, 4.0 / 6.0, 1e-9);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(v, 1);
    EXPECT_NEAR(std::get<0>(RGB_Color(1, 0, 1, 1).hsv()), 5.0 / 6.0, 1e-9);
    EXPECT_EQ(RGB_Color(0, 0, 0, 1).hsv(), std::make_tuple(0.0, 0.0, 0.0));
    // fromHSV takes the hue in degrees, unlike the result of hsv(), and 360 wraps round to 0.
    EXPECT_EQ(RGB_Color::fromHSV(360, 1, 1), RGB_Color::fromHSV(0, 1, 1));
    EXPECT_EQ(std::get<1>(ColorUtils::hsvToHsl(0, 0.5, 0)), 0); // no division by zero
    EXPECT_FALSE(RGB_Color::make(CGColor::gray(0.5)));
    // Alpha is required in the JSON form; three channels alone are rejected.
    EXPECT_THROW((nlohmann::json{{"r", 1}, {"g", 1}, {"b", 1}}.get<RGB_Color>()), nlohmann::json::exception);
    nlohmann::json j = RGB_Color(0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(j.get<RGB_Color>(), RGB_Color(0.1, 0.2, 0.3, 0.4));
    auto parsed = RGB_Color::make(std::optional<std::string>("#FF8000"));
    ASSERT_TRUE(parsed);
    EXPECT_DOUBLE_EQ(parsed->g, 128 / 255.0);
    EXPECT_FALSE(RGB_Color::make(std::optional<std::string>("FF8000")));
    // Only the low 24 bits count: the extra leading 1 is ignored and FF is still read as red. The
    // # sign, however, is mandatory, as the line above shows.
    EXPECT_DOUBLE_EQ(RGB_Color::make(std::optional<std::string>("#1FF8000"))->r, 1.0);
}

TEST(RGBColor, HexOfColoursAndClampedInt) {
    CGColor white{CGColorSpace::named(CGColorSpace::adobeRGB1998), {1, 1, 1, 1}};
    CGColor half{CGColorSpace::named(CGColorSpace::adobeRGB1998), {0.5, 0, 0, 1}};
    CGColor broken{nullptr, {1, 1}};
    EXPECT_EQ(white.hexString(), "#FFFFFFFF");
    EXPECT_EQ(half.hexString().substr(0, 3), "#80");
    // Without a colour space and with only two components there is nothing to print, and a fixed
    // marker is returned.
    EXPECT_EQ(broken.hexString(), "####");
    EXPECT_EQ(clampedInt(3.9), 3);
    EXPECT_EQ(clampedInt(-3.9), -3);
    // Finite values are cut towards zero and held at the 64-bit limits. NaN and infinity give 0,
    // so infinity does not saturate as 1e300 does.
    EXPECT_EQ(clampedInt(1e300), INT64_MAX);
    EXPECT_EQ(clampedInt(-1e300), INT64_MIN);
    EXPECT_EQ(clampedInt(NAN), 0);
    EXPECT_EQ(clampedInt(INFINITY), 0);
}

TEST(CIEColors, ConversionsRoundTrip) {
    auto white = RGB_Color(1, 1, 1, 1).toXYZ();
    EXPECT_NEAR(white.X(), 0.95047, 1e-6);
    EXPECT_NEAR(white.Z(), 1.08883, 1e-6);
    auto back = white.toRGB();
    EXPECT_NEAR(back.r, 1, 1e-6);
    // Negative channels keep their sign through the conversion instead of being clamped to 0.
    EXPECT_LT(RGB_Color(-0.5, 0, 0, 1).toXYZ().X(), 0);
    auto lab = Illuminants::D65_2deg().whitePoint().toLAB();
    EXPECT_NEAR(lab.l, 100, 1e-6);
    EXPECT_NEAR(lab.a, 0, 1e-6);
    auto mid = LCHColor{50, 10, 350, 1}.interpolated(LCHColor{50, 10, 10, 1}, 0.5);
    // Hue takes the shorter way round: halfway from 350 to 10 is 0, where a plain average would
    // give 180.
    EXPECT_NEAR(mid.h, 0, 1e-9);
    LuvColor zero{0, 0, 0};
    // For black the Luv chromaticity formula divides zero by zero, so this case needs its own
    // result.
    EXPECT_EQ(XYZColor(0, 0, 0).toLuv(Illuminants::D65_2deg()), zero);
    EXPECT_FALSE(XYZColor::fromValues({1, 2}));
    EXPECT_EQ(XYZColor(1, 2, 3).description(3), "XYZ Color X=1.000, Y=2.000, Z=3.000");
    EXPECT_EQ(XYZColor(1, 2, 3).description(13), XYZColor(1, 2, 3).formattedDescription());
    // The last argument marks values on a 0 to 100 scale, which are divided by 100: 50 is stored
    // as 0.5.
    EXPECT_EQ(XYZColor(50, 100, 25, 1, true), XYZColor(0.5, 1, 0.25, 1, false));
    EXPECT_EQ(XYZColor(100, 1, 0.5).description(), "XYZ Color X=100.0, Y=1.0, Z=0.5");
    auto luv = RGB_Color(0.3, 0.6, 0.2, 1).toXYZ().toLuv(Illuminants::D65_2deg());
    auto xyz = luv.toXYZ(Illuminants::D65_2deg());
    auto original = RGB_Color(0.3, 0.6, 0.2, 1).toXYZ();
    EXPECT_NEAR(xyz.X(), original.X(), 1e-4);
    EXPECT_NEAR(xyz.Z(), original.Z(), 1e-4);
    LuvColor black{0, 1, 1};
    // Zero lightness means black whatever u and v hold.
    EXPECT_EQ(black.toXYZ(Illuminants::D65_2deg()), XYZColor(0, 0, 0));
}

TEST(Drawing, PathsColoursAndCrops) {
    auto plain = BezierPath::roundedRectPath(CGRect(0, 0, 10, 20), 0, {2, 2});
    EXPECT_EQ(plain.elements.size(), 6u);
    auto all = BezierPath::roundedRectPath(CGRect(0, 0, 10, 20), 15, {2, 3});
    EXPECT_EQ(all.elements.front().points[0], (CGPoint{2, 0}));
    // The element before the last one returns to the starting point, so the outline is already
    // joined up.
    EXPECT_EQ(all.elements[all.elements.size() - 2].points.back(), (CGPoint{2, 0}));
    BezierPath withQuad;
    withQuad.move({0, 0});
    withQuad.elements.push_back({PathElement::Kind::quadCurveTo, {{1, 1}, {2, 2}}});
    // The quadratic curve is left out of the converted path, and only the move remains.
    EXPECT_EQ(withQuad.cgPath().elements.size(), 1u);
    auto arc = BezierPath::arc({0, 0}, 1, 0, M_PI, false);
    // Half a turn on the unit circle from angle 0 ends at x = -1.
    EXPECT_NEAR(arc.elements.back().points.back().x, -1, 1e-9);
    EXPECT_TRUE(ColorText::colorFromCalibratedRGBString("NSCalibratedRGBColorSpace 1 0.5 0 1"));
    EXPECT_FALSE(ColorText::colorFromCalibratedRGBString("NSCalibratedRGBColorSpace 1 0.5 0"));
    auto image = ImageTest::gradient(40, 30);
    // A crop that misses the 40 × 30 image hands back the same image object, not an empty one.
    EXPECT_EQ(ImageFiles::cropped(image, CGRect(100, 100, 10, 10)).get(), image.get());
    auto part = ImageFiles::cropped(image, CGRect(10, 0, 10, 10)); // bottom rows
    EXPECT_EQ(part->width(), 10u);
    // The crop rectangle counts y from the bottom, so its 10 rows are rows 20 to 29 from the top,
    // and the first has green 20.
    EXPECT_EQ(ImageTest::pixel(*part, 0, 0)[1], 20);
    ImageTest::Folder folder;
    EXPECT_TRUE(ImageFiles::writeJPEG(image, folder / "a/b.jpg", true, 0.8, true));
    EXPECT_FALSE(ImageFiles::writePNG(nullptr, folder / "x.png", true));
}
