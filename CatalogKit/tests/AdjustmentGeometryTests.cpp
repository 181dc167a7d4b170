#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "CatalogKit/Adjustments/AdjustmentProtocols.h"
#include "CatalogKit/Adjustments/GeometryAdjustments.h"

using namespace CatalogKit;

namespace {

CropAdjustment crop(AdjustmentSize original, AdjustmentSize newSize, bool synthetic = false) {
    return CropAdjustment(CatalogType::lightroom(), true, synthetic, original, newSize, {10, 20}, 0);
}

TEST(AdjustmentGeometry, CropIsModifiedOnlyByARealSmallerRectangle) {
    struct Case {
        AdjustmentSize original;
        AdjustmentSize newSize;
        bool synthetic;
        bool modified;
    } cases[] = {
        {{100, 80}, {50, 40}, false, true}, {{100, 80}, {100, 80}, false, false},
        {{100, 80}, {0, 40}, false, false}, {{100, 80}, {50, -1}, false, false},
        {{100, 80}, {50, 40}, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(crop(c.original, c.newSize, c.synthetic).isModified(), c.modified)
            << c.newSize.width << "x" << c.newSize.height;
    auto disabled = crop({100, 80}, {50, 40});
    disabled.setIsEnabled(false);
    EXPECT_TRUE(disabled.isModified());
}

TEST(AdjustmentGeometry, CropMatchesWithinTolerance) {
    auto c = crop({100, 80}, {50, 40});
    EXPECT_EQ(c.cropRect(), AdjustmentRect(10, 20, 50, 40));
    EXPECT_TRUE(c.matches(AdjustmentSize{100, 80}, AdjustmentRect(10, 20, 50, 40), 0));
    EXPECT_FALSE(c.matches(AdjustmentSize{100, 80}, AdjustmentRect(10.001, 20, 50, 40), 0));
    EXPECT_TRUE(c.matches(AdjustmentSize{100, 80}, AdjustmentRect(10.001, 20, 50, 40), 0.01));
    EXPECT_FALSE(c.matches(AdjustmentSize{100, 80}, std::nullopt, 1));
    EXPECT_FALSE(c.matches(std::nullopt, AdjustmentRect(10, 20, 50, 40), 1));
    EXPECT_FALSE(c.matches(AdjustmentSize{100, 81}, AdjustmentRect(10, 20, 50, 40), 1));
    EXPECT_FALSE(c.matches(AdjustmentSize{100, 80}, AdjustmentRect(NAN, 20, 50, 40), 100));
}

TEST(AdjustmentGeometry, Descriptions) {
    auto c = CropAdjustment(CatalogType::lightroom(), true, false, {1024, 768}, {512.5, 300}, {1, 2}, 0);
    EXPECT_EQ(c.description(), "Crop [\u2194\uFE0E:1024.0 \u2195\uFE0E:768.0] -> [x:1.0 y:2.0 "
                               "\u2194\uFE0E:512.5 \u2195\uFE0E:300.0]");
    EXPECT_EQ(StraightenAdjustment(CatalogType::lightroom(), true, -2.5).description(),
              "Straighten [\U0001D6FC:-2.5\u00B0]");
    EXPECT_EQ(FlipAdjustment(CatalogType::lightroom(), true, FlipType::FlipBoth).description(), "Both");
    EXPECT_EQ(doubleText(100000), "100000.0");
    EXPECT_EQ(doubleText(0.1), "0.1");
    EXPECT_EQ(doubleText(1e-05), "1e-05");
    EXPECT_EQ(doubleText(1e16), "1e+16");
}

TEST(AdjustmentGeometry, StraightenAndFlip) {
    StraightenAdjustment straighten(CatalogType::captureOne(), false, 0);
    EXPECT_FALSE(straighten.isModified());
    EXPECT_EQ(straighten.activeRotation(), std::nullopt);
    straighten.rotation = 90;
    straighten.setIsEnabled(true);
    EXPECT_TRUE(straighten.isModified());
    EXPECT_EQ(straighten.activeRotation(), 90.0);
    auto bounds = straighten.rotatedBounds({0, 0, 200, 100});
    EXPECT_EQ(bounds.origin, (AdjustmentPoint{0, 0}));
    EXPECT_NEAR(bounds.width(), 100, 1e-9);
    EXPECT_NEAR(bounds.height(), 200, 1e-9);

    StraightenAdjustment small(CatalogType::captureOne(), true, 10);
    auto inscribed = small.inscribedRect({0, 0, 200, 100});
    auto rotated = small.rotatedBounds({0, 0, 200, 100});
    EXPECT_NEAR(inscribed.width() / inscribed.height(), 2.0, 1e-9);
    EXPECT_NEAR(inscribed.midX(), rotated.midX(), 1e-9);
    EXPECT_NEAR(inscribed.midY(), rotated.midY(), 1e-9);
    EXPECT_LT(inscribed.width(), 200);

    EXPECT_FALSE(FlipAdjustment(CatalogType::lightroom(), true, FlipType::noFlip).isModified());
    EXPECT_TRUE(FlipAdjustment(CatalogType::lightroom(), false, FlipType::FlipVertical).isModified());
}

TEST(AdjustmentGeometry, InscribedSizeAndTurns) {
    auto same = inscribedSize(30, 0, 10);
    EXPECT_EQ(same, (AdjustmentSize{0, 10}));
    auto wide = inscribedSize(90, 200, 100); // clamped to 45 degrees
    const double s = std::sin(M_PI / 4), c = std::cos(M_PI / 4);
    EXPECT_NEAR(wide.width, 1 / (c / 200 + s / 100), 1e-9);
    EXPECT_NEAR(wide.height, wide.width / 2, 1e-9);
    AdjustmentRect r(0.1, 0.2, 0.5, 0.4);
    EXPECT_EQ(turnUnitRect(r, 0, {1, 1}), r);
    auto one = turnUnitRect(r, 1, {1, 1});
    EXPECT_NEAR(one.x(), 0.2, 1e-12);
    EXPECT_NEAR(one.y(), 0.4, 1e-12);
    EXPECT_EQ(one.size, (AdjustmentSize{0.4, 0.5}));
    auto three = turnUnitRect(r, 3, {1, 1});
    EXPECT_NEAR(three.x(), 0.4, 1e-12);
    EXPECT_NEAR(three.y(), 0.1, 1e-12);
}

TEST(AdjustmentGeometry, ScalesAndOrigins) {
    EXPECT_EQ(AdjustmentConversionQualities::fromRawValue(4), std::nullopt);
    EXPECT_EQ(AdjustmentConversionQualities::fromRawValue(-2), std::nullopt);
    EXPECT_EQ(AdjustmentConversionQualities::fromRawValue(-1), AdjustmentConversionQuality::unknown);
    EXPECT_GT(AdjustmentConversionQuality::exact, AdjustmentConversionQuality::approximate);
    EXPECT_LT(AdjustmentConversionQuality::unknown, AdjustmentConversionQuality::withLosses);
    EXPECT_EQ(AdjustmentConversionQualities::description(AdjustmentConversionQuality::withLosses),
              "With losses");
    EXPECT_EQ(DataOrigins::rawValue(DataOrigin::originalPartial), "original Partial");
    EXPECT_EQ(DataOrigins::fromRawValue("conversion OK"), DataOrigin::conversionOK);
    EXPECT_EQ(DataOrigins::fromRawValue("conversionOK"), std::nullopt);
    EXPECT_EQ(FlipTypes::fromRawValue(4), std::nullopt);
    EXPECT_EQ(FlipTypes::description(FlipType::noFlip), "None");
}

TEST(AdjustmentGeometry, Coding) {
    EXPECT_EQ(nlohmann::json(FlipType::FlipVertical), 2);
    EXPECT_EQ(nlohmann::json(3).get<FlipType>(), FlipType::FlipBoth);
    EXPECT_THROW(nlohmann::json(4).get<FlipType>(), std::exception);
    EXPECT_THROW(nlohmann::json("1").get<FlipType>(), std::exception);
    EXPECT_EQ(nlohmann::json(DataOrigin::conversionPartial), "conversion Partial");
    EXPECT_EQ(nlohmann::json("original OK").get<DataOrigin>(), DataOrigin::originalOK);
    EXPECT_THROW(nlohmann::json("OK").get<DataOrigin>(), std::exception);
    EXPECT_EQ(nlohmann::json(AdjustmentConversionQuality::unknown), -1);
    EXPECT_EQ(nlohmann::json(3).get<AdjustmentConversionQuality>(), AdjustmentConversionQuality::original);
    EXPECT_THROW(nlohmann::json(-2).get<AdjustmentConversionQuality>(), std::exception);
}

} // namespace
