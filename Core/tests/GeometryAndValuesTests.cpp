/*
 * Pins down small value helpers: quarter turns, rectangle and size arithmetic, text forms of
 * geometry, model configuration and arrays, and number, date and locale functions. The tests are
 * mostly tables of input and expected result, chosen at the edges where a formula would divide by
 * zero, leave its range or meet malformed text. They share no state, so their order does not
 * matter.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/Geometry/GeometryHelpers.h"
#include "Core/MachineLearning/MLModelConfiguration.h"
#include "Core/Rotation/Rotation90.h"
#include "Core/SmallValues/SmallValues.h"
#include "Core/TavikCore/TavikCoreModule.h"

using namespace Core;
namespace G = Core::Geometry;
namespace V = Core::SmallValues;

TEST(Rotation90, ConversionsTable) {
    using R = Rotation90;
    // Degrees wrap around a full turn: -90 becomes 270 and 450 becomes 90. An angle that is no
    // quarter turn, such as 45, counts as no rotation.
    EXPECT_EQ(Rotation90s::fromDegrees(-90), R::rotation270);
    EXPECT_EQ(Rotation90s::fromDegrees(450), R::rotation90);
    EXPECT_EQ(Rotation90s::fromDegrees(360), R::noRotation);
    EXPECT_EQ(Rotation90s::fromDegrees(45), R::noRotation);
    EXPECT_EQ(Rotation90s::fromDegrees(-360), R::noRotation);
    EXPECT_FALSE(Rotation90s::fromDegrees(std::nullopt));
    EXPECT_EQ(Rotation90s::fromExifOrientation(2), R::noRotation);
    EXPECT_EQ(Rotation90s::fromExifOrientation(9), R::noRotation);
    // Orientation 5 combines a mirroring with a quarter turn, and just the turn is kept. Likewise
    // 2, a pure mirroring, and 9, outside 1 to 8, give no rotation.
    EXPECT_EQ(Rotation90s::fromExifOrientation(5), R::rotation90);
    EXPECT_EQ(Rotation90s::fromTransform({1, 0, 0, 1, 30, 40}), R::noRotation);
    // The scale of 2 does not disturb the result, nor does the translation in the line before.
    EXPECT_EQ(Rotation90s::fromTransform({0, 2, -2, 0, 0, 0}), R::rotation90);
    EXPECT_EQ(Rotation90s::inverse(R::rotation90), R::rotation270);
    EXPECT_EQ(Rotation90s::shortText(R::rotation180), "180°");
    // Decoding is stricter than fromDegrees: 45 throws here instead of becoming no rotation.
    EXPECT_THROW(nlohmann::json(45).get<Rotation90>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json("cw").get<RotationDirection>(), nlohmann::json::exception);
    EXPECT_EQ(nlohmann::json(270).get<Rotation90>(), R::rotation270);
}

TEST(Rotation90, RectanglesTurnAndTurnBack) {
    CGRect r(10, 20, 30, 40), bounds(0, 0, 100, 200);
    auto cw = GeometryUtilities::rotatedRect(r, bounds, Rotation90::rotation90, RotationDirection::CW);
    EXPECT_EQ(cw.size, (CGSize{40, 30}));
    // After the first turn the 100 x 200 bounds measure 200 x 100, so the way back needs the
    // swapped size.
    auto back = GeometryUtilities::rotatedRect(cw, CGRect(0, 0, 200, 100), Rotation90::rotation90,
                                               RotationDirection::CCW);
    EXPECT_EQ(back, r);
}

TEST(Geometry, TextForms) {
    EXPECT_EQ(G::shortDescription(CGSize{1920, 1080}), "\u2194\uFE0E:1920.0 \u2195\uFE0E:1080.0");
    EXPECT_EQ(G::shortDescription(CGPoint{1.234, 2}, 0.01), "x:1.23 y:2.00");
    EXPECT_EQ(G::serialized(CGRect(1, 2, 3, 4), 2), "1.00:2.00:3.00:4.00");
    // The requested 20 decimals are limited to 6.
    EXPECT_EQ(G::serialized(CGRect(1, 2, 3, 4), 20), "1.000000:2.000000:3.000000:4.000000");
    EXPECT_EQ(G::rectFromSerialized(G::serialized(CGRect(1, 2, 3, 4), 2)), CGRect(1, 2, 3, 4));
    EXPECT_FALSE(G::rectFromSerialized("1:2:3:4:5"));
    EXPECT_FALSE(G::rectFromSerialized("1;2:3:4"));
    EXPECT_EQ(G::pointFromSerialized(" { 1.5 , 2 } "), (CGPoint{1.5, 2}));
    // Spaces and a pair of braces are accepted, but an opening brace without its partner is not.
    EXPECT_FALSE(G::pointFromSerialized("{1,2"));
}

TEST(Geometry, FittingAccessorsAndRotations) {
    // 0 by 0 gives 0 where the plain division would give NaN; a zero height alone gives infinity.
    EXPECT_EQ(G::aspectRatio({0, 0}), 0);
    EXPECT_TRUE(std::isinf(G::aspectRatio({5, 0})));
    EXPECT_EQ(G::largestInscribedSize({4000, 3000}, 0), (CGSize{4000, 3000}));
    // Angles beyond 45 are treated as 45.
    EXPECT_EQ(G::largestInscribedSize({4000, 3000}, 60), G::largestInscribedSize({4000, 3000}, 45));
    CGRect r(0, 0, 10, 20);
    // Moves the rectangle without resizing it: the origin becomes 100 - 10 and 100 - 20.
    G::setMaxXMaxYCorner(r, {100, 100});
    EXPECT_EQ(r, CGRect(90, 80, 10, 20));
    // The old y of 20 becomes x, and the new y is 100 - 10 - 30 = 60; width and height swap.
    EXPECT_EQ(G::rotated(CGRect(10, 20, 30, 40), Rotation90::rotation90, CGSize{100, 200}),
              CGRect(20, 60, 40, 30));
    EXPECT_EQ(G::centeredSquare({40, 20}), CGRect(10, 0, 20, 20));
    // The smaller ratio wins: 100/400 = 0.25, giving 100 x 50.
    EXPECT_EQ(G::aspectFitted({400, 200}, {100, 100}), (CGSize{100, 50}));
    auto crop = G::straightenedCropRect(CGRect(0, 0, 400, 300), 0.1);
    EXPECT_LT(crop.size.width, 400);
    EXPECT_NEAR(crop.size.width / crop.size.height, 4.0 / 3.0, 1e-9);
}

TEST(MachineLearning, ConfigurationAndArrays) {
    auto config = MLModelConfiguration::standard("Nima");
    EXPECT_EQ(config.computeUnits, MLComputeUnits::all);
    EXPECT_EQ(MLModelConfiguration::standard("x", MLComputeUnits::cpuOnly).computeUnits,
              MLComputeUnits::cpuOnly);
    EXPECT_EQ(computeUnitsDescription(MLComputeUnits::cpuAndNeuralEngine), "cpu and ANE");
    MLMultiArray ints({3}, std::vector<std::int32_t>{1, 2, 3});
    EXPECT_EQ(ints.doubleArray(), (std::vector<double>{1, 2, 3}));
    MLMultiArray halves({2}, std::vector<double>{0.5, 1.0});
    // 0.5 * 255 = 127.5 is cut to 127, not rounded up.
    EXPECT_EQ(halves.byteArray(), (std::vector<std::uint8_t>{127, 255}));
    // The shape asks for four values and gets one.
    EXPECT_THROW(MLMultiArray({2, 2}, std::vector<float>{1}), CoreError);
}

TEST(SmallValues, NumbersDatesAndBlocks) {
    EXPECT_EQ(V::decimalDigitCount(0), 1);
    EXPECT_EQ(V::decimalDigitCount(-9), 1);
    EXPECT_EQ(V::decimalDigitCount(-10), 2);
    // Counts digits that divide the number: in 1012 these are 1, 1 and 2. The 0 is skipped, as
    // dividing by it is undefined.
    EXPECT_EQ(V::dividingDigitCount(1012), 3);
    EXPECT_EQ(V::dividingDigitCount(24), 2);
    // A range without width leaves the value alone instead of forcing it to 5.
    EXPECT_EQ(V::clamped(9, 5, 5), 9);
    EXPECT_EQ(V::clamped(9, 1, 5), 5);
    EXPECT_EQ(V::proportion(0, 3, 7), 7);
    // The source range has no width, so the value comes back unchanged rather than being divided
    // by zero.
    EXPECT_EQ(V::mapped(3, {1, 1}, {0, 10}), 3);
    EXPECT_TRUE(V::isEqual(1.234, 1.2349, 2));
    EXPECT_FALSE(V::isEqual(1.234, 1.236, 2));
    EXPECT_FALSE(V::exactInt32(std::int64_t(1) << 40));
    using namespace std::chrono;
    auto at = [](double s) {
        return Platform::Date(duration_cast<Platform::Date::duration>(duration<double>(s)));
    };
    EXPECT_EQ(V::truncatedToSeconds(at(1.9)), at(1));
    // Truncation goes towards zero, so times before the epoch move forward: -1.9 becomes -1, not
    // -2.
    EXPECT_EQ(V::truncatedToSeconds(at(-1.9)), at(-1));
    EXPECT_EQ(V::unique(std::vector<int>{3, 1, 3, 2, 1}), (std::vector<int>{3, 1, 2}));
    auto block = V::prettyLogText("T", {});
    EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 4);
    EXPECT_EQ(block.front(), '\n');
    EXPECT_EQ(V::countAndUnit(1500000).second, "MB");
}

TEST(SmallValues, TwentyFourHourClockFollowsTheLocale) {
    const std::pair<const char*, bool> cases[] = {
        {"en_US", false}, {"de_DE", true}, {"fr_FR", true}, {"en_GB", true}, {"ja_JP", true},
    };
    for (const auto& [locale, twentyFour] : cases)
        EXPECT_EQ(Core::SmallValues::uses24HourClock(locale), twentyFour) << locale;
    // The default depends on the machine's locale, so the test can just ask that two calls agree.
    EXPECT_EQ(Core::SmallValues::uses24HourClock(), Core::SmallValues::uses24HourClock());
}
