#include <gtest/gtest.h>

#include <cmath>

#include "CatalogKit/Adjustments/ImageAdjustmentStack.h"

using namespace CatalogKit;

namespace {

EmptyImageAdjustmentStack stack(std::int64_t original = 0, std::int64_t combined = 0) {
    return EmptyImageAdjustmentStack({400, 300}, false, false, false, original, combined);
}

void expectRect(const std::optional<AdjustmentRect>& rect, AdjustmentRect expected) {
    ASSERT_TRUE(rect);
    EXPECT_NEAR(rect->x(), expected.x(), 1e-12);
    EXPECT_NEAR(rect->y(), expected.y(), 1e-12);
    EXPECT_NEAR(rect->width(), expected.width(), 1e-12);
    EXPECT_NEAR(rect->height(), expected.height(), 1e-12);
}

// A reader's stack with a development record, as the readers build them.
class DevelopedStack : public EmptyImageAdjustmentStack {
public:
    DevelopedStack() : EmptyImageAdjustmentStack({400, 300}, true, false, false, 0, 0) {}
    std::optional<PhotoDevelopmentAdjustment> developAdjustment() const override { return develop; }
    std::optional<GradientBasedCorrections> gradientBasedCorrections() const override { return gradients; }
    std::optional<PhotoDevelopmentAdjustment> develop;
    std::optional<GradientBasedCorrections> gradients;
};

TEST(ImageAdjustmentStack, EmptyStackConstants) {
    auto s = stack();
    EXPECT_EQ(s.description(), "EmptyImageAdjustmentStack");
    EXPECT_EQ(s.debugDescription(), "EmptyImageAdjustmentStack");
    EXPECT_EQ(s.origin(), DataOrigin::unspecified);
    EXPECT_FALSE(s.hasAnyAdjustment());
    EXPECT_TRUE(s.hasOnlyGeometryAdjustments());
    EXPECT_EQ(s.normalizedCropRect(), std::nullopt);
}

TEST(ImageAdjustmentStack, ZeroStraightenIsNotACropButGivesTheFullRect) {
    for (std::int64_t rotation : {0, 90, 180, 270}) {
        auto s = stack(rotation, rotation);
        s.setStraightenAdjustment(StraightenAdjustment(CatalogType::lightroom(), true, 0));
        EXPECT_FALSE(s.isCropped()) << rotation;
        expectRect(s.normalizedCropRect(), {0, 0, 1, 1});
    }
}

TEST(ImageAdjustmentStack, NoCropOrStraightenHasNoRect) {
    auto s = stack(90, 180);
    s.setFlipAdjustment(FlipAdjustment(CatalogType::lightroom(), true, FlipType::FlipBoth));
    EXPECT_TRUE(s.isCropped());
    EXPECT_EQ(s.normalizedCropRect(), std::nullopt);
}

TEST(ImageAdjustmentStack, CropRectIsTurnedByTheMastersRotation) {
    struct Case {
        std::int64_t rotation;
        AdjustmentRect expected;
    } cases[] = {
        {0, {0.1, 0.2, 0.5, 0.4}},   {90, {0.2, 0.4, 0.4, 0.5}}, {180, {0.4, 0.4, 0.5, 0.4}},
        {270, {0.4, 0.1, 0.4, 0.5}}, {45, {0.1, 0.2, 0.5, 0.4}},
    };
    for (const auto& c : cases) {
        auto s = stack(c.rotation, c.rotation);
        // Crop of a 1000 x 500 image; its enabled flag is not consulted.
        s.setCropAdjustment(
            CropAdjustment(CatalogType::lightroom(), false, false, {1000, 500}, {500, 200}, {100, 100}, 0));
        expectRect(s.normalizedCropRect(), c.expected);
    }
}

TEST(ImageAdjustmentStack, CropRectOfAStraightenedImageUsesTheRotatedBounds) {
    auto s = stack();
    s.setCropAdjustment(
        CropAdjustment(CatalogType::lightroom(), true, false, {100, 100}, {50, 50}, {10, 10}, 0));
    s.setStraightenAdjustment(StraightenAdjustment(CatalogType::lightroom(), true, 45));
    const double side = 100 * std::sqrt(2.0);
    expectRect(s.normalizedCropRect(), {10 / side, 10 / side, 50 / side, 50 / side});

    auto straightOnly = stack();
    straightOnly.setStraightenAdjustment(StraightenAdjustment(CatalogType::lightroom(), true, 10));
    auto rect = straightOnly.normalizedCropRect();
    ASSERT_TRUE(rect);
    EXPECT_NEAR(rect->x() + rect->width() / 2, 0.5, 1e-12);
    EXPECT_NEAR(rect->y() + rect->height() / 2, 0.5, 1e-12);
    EXPECT_LT(rect->width(), 1);
}

TEST(ImageAdjustmentStack, RotationsAndTurns) {
    EXPECT_EQ(stack(270, 90).relativeRotation(), 180);
    EXPECT_EQ(stack(0, 0).relativeRotation(), 0);
    EXPECT_EQ(stack(90, 0).relativeRotation(), 270);
    EXPECT_TRUE(stack(0, 90).isRotated());
    EXPECT_EQ(stack(45).originalQuarterTurns(), 0);
    EXPECT_EQ(stack(45).orientedOriginalImageSize(), (AdjustmentSize{400, 300}));
    EXPECT_EQ(stack(270).orientedOriginalImageSize(), (AdjustmentSize{300, 400}));
    EXPECT_EQ(stack(270).originalQuarterTurns(), 3);
    EXPECT_EQ(quarterTurns(45), std::nullopt);
    EXPECT_EQ(quarterTurns(180), 2);
}

TEST(ImageAdjustmentStack, OnlyGeometryUntilADevelopmentCounts) {
    DevelopedStack s;
    s.setCropAdjustment(
        CropAdjustment(CatalogType::lightroom(), true, false, {400, 300}, {200, 100}, {0, 0}, 0));
    s.setCombinedRotation(90);
    EXPECT_TRUE(s.isCropped());
    EXPECT_TRUE(s.hasOnlyGeometryAdjustments());
    s.develop = PhotoDevelopmentAdjustment(CatalogType::lightroom());
    EXPECT_FALSE(s.hasDevelopAdjustments());
    s.develop->light.exposure = 1;
    EXPECT_TRUE(s.hasDevelopAdjustments());
    EXPECT_FALSE(s.hasOnlyGeometryAdjustments());
    s.develop->light.setIsEnabled(false);
    s.develop->color.setIsEnabled(false);
    EXPECT_FALSE(s.hasDevelopAdjustments()); // a disabled record does not count

    auto unsupported = stack();
    unsupported.setHasNonSupportedAdjustments(true);
    EXPECT_FALSE(unsupported.hasOnlyGeometryAdjustments());
    EXPECT_FALSE(unsupported.hasAnyAdjustment());

    DevelopedStack local;
    local.gradients = GradientBasedCorrections(CatalogType::lightroom());
    local.gradients->gradientCount = 2;
    EXPECT_FALSE(local.hasLocalCorrections());
    local.gradients->setIsEnabled(true);
    EXPECT_TRUE(local.hasLocalCorrections());
    EXPECT_TRUE(local.hasAnyAdjustment());
}

} // namespace
