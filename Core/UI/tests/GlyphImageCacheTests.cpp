/*
 * Checks how glyph images are cached, counted and drawn. Storing an image yields a box that
 * already carries one hold for the storer. A lookup returns the same box without adding a hold, so
 * a finder has to acquire it and later relinquish it, and eviction drops boxes whose count is
 * zero. The font test covers derived fonts and their equality, which the cache lookups depend on.
 * The later tests go through NumberScrollLayer, which requests its digit strip from a cache or
 * works without one, and compare boxes, pixels and sizes.
 */
#include <gtest/gtest.h>

#include "Core/UI/GlyphImages/DefaultImageCache.h"
#include "Core/UI/NumberScroll/NumberScrollLayer.h"
#include "Core/UI/Text/Font.h"
#include "Core/UI/tests/UITestSupport.h"

using namespace CoreUI;

namespace {
// Has no drawing function, which is enough for tests that compare boxes and counts but never look
// at pixels.
std::shared_ptr<const GlyphImage> blankImage() {
    return std::make_shared<GlyphImage>(QSizeF(4, 4), nullptr);
}
// Initialised before any test body runs, so building it cannot rely on a test having called
// application() first.
const Font kFont = Font::systemFont(12);
} // namespace

TEST(AcquireRelinquishBox, CountsHoldersAndEvictionKeepsHeldBoxes) {
    CoreUITest::application();
    DefaultImageCache cache;
    auto box = cache.storeImage(blankImage(), "k", kFont, Qt::black, std::nullopt, std::nullopt);
    EXPECT_EQ(box->acquireCount(), 1);
    auto second = cache.storeImage(blankImage(), "held", kFont, Qt::black, std::nullopt, std::nullopt);
    auto found = cache.imageBox("held", kFont, Qt::black, std::nullopt, std::nullopt);
    ASSERT_EQ(found, second);
    // The lookup left the count at 1, so this raises it to 2 and the relinquish below brings it
    // back to 1. One hold remains, which is what protects the box from the eviction.
    found->acquire(); // a second finder
    second->relinquish();
    EXPECT_EQ(second->acquireCount(), 1);

    box->relinquish();
    EXPECT_EQ(box->acquireCount(), 0);
    // Only "k" is at zero here. Its shared_ptr is still alive in this test, so the eviction goes
    // by the hold count and not by the number of C++ references.
    cache.evict();
    // Lookups run on the cache's queue after the eviction.
    EXPECT_EQ(cache.imageBox("k", kFont, Qt::black, std::nullopt, std::nullopt), nullptr);
    EXPECT_EQ(cache.imageBox("held", kFont, Qt::black, std::nullopt, std::nullopt), second);
}

TEST(AcquireRelinquishBox, QueueLabelNamesTheBoxedType) {
    EXPECT_EQ(AcquireRelinquishBox<int>::queueLabel(), "AcquireRelinquishBox<int>.queue");
}

TEST(DefaultImageCache, KeysTellAllFiveFieldsApart) {
    CoreUITest::application();
    DefaultImageCache cache;
    // Each lookup that must miss below differs from this store in exactly one field, so a field
    // left out of the key comparison would show up as a wrong hit.
    auto stored = cache.storeImage(blankImage(), "k", kFont, Qt::black, std::nullopt, std::nullopt);
    EXPECT_EQ(cache.imageBox("k", kFont, Qt::black, std::nullopt, std::nullopt), stored);
    EXPECT_EQ(cache.imageBox("k", kFont, Qt::black, QColor(Qt::white), std::nullopt), nullptr);
    EXPECT_EQ(cache.imageBox("k", kFont, Qt::black, std::nullopt, QColor(Qt::white)), nullptr);
    EXPECT_EQ(cache.imageBox("k", kFont, Qt::red, std::nullopt, std::nullopt), nullptr);
    EXPECT_EQ(cache.imageBox("k", Font::systemFont(13), Qt::black, std::nullopt, std::nullopt), nullptr);
    EXPECT_EQ(cache.imageBox("other", kFont, Qt::black, std::nullopt, std::nullopt), nullptr);
    // A store under an existing key replaces the box.
    auto replacement = cache.storeImage(blankImage(), "k", kFont, Qt::black, std::nullopt, std::nullopt);
    EXPECT_EQ(cache.imageBox("k", kFont, Qt::black, std::nullopt, std::nullopt), replacement);
    EXPECT_EQ(cache.count(), 1u);
}

TEST(Font, DerivationsAndEquality) {
    CoreUITest::application();
    const Font plain("DejaVu Sans", 12);
    // A font outside the system interface family comes back equal, while the system font below
    // gains the feature and stops comparing equal. Callers can therefore ask for the derivation
    // without checking the family.
    EXPECT_EQ(plain.withVerticallyCenteredColon(), plain);
    const Font system = Font::systemFont(12);
    const Font centred = system.withVerticallyCenteredColon();
    EXPECT_TRUE(centred.hasFeature(Font::verticallyCenteredColon));
    EXPECT_FALSE(centred == system);
    const Font mono = system.withMonospacedDigits();
    EXPECT_TRUE(mono.hasFeature(Font::monospacedNumbers));
    EXPECT_EQ(mono.withMonospacedDigits(), mono);
    EXPECT_EQ(mono.pointSize(), 12);
    // A size of zero yields no font, so the result is an optional that callers must test before
    // use.
    EXPECT_FALSE(system.withPointSize(0).has_value());
    EXPECT_EQ(system.withPointSize(20)->pointSize(), 20);
}

TEST(GlyphImages, TwoLayersWithEqualLooksShareOneStripThroughTheSharedCache) {
    CoreUITest::application();
    auto a = NumberScrollLayer::make();
    auto b = NumberScrollLayer::make();
    for (auto& layer : {a, b}) {
        // The shared cache outlives this test, so the count of 2 below holds only if nothing else
        // in the process holds a strip with this size and these colours.
        layer->setFont(Font::systemFont(17.5), Qt::darkGreen);
        layer->setBackgroundColor(QColor(Qt::white));
        layer->setText("42");
    }
    EXPECT_EQ(a->digitsImage(), b->digitsImage());
    ASSERT_TRUE(a->cachedDigitsImageBox());
    EXPECT_EQ(a->cachedDigitsImageBox(), b->cachedDigitsImageBox());
    EXPECT_EQ(a->cachedDigitsImageBox()->acquireCount(), 2);
    // Returns the holds to the shared cache; otherwise the strip would stay there with a count
    // that never reaches zero.
    a->invalidateImages();
    b->invalidateImages();
    EXPECT_FALSE(a->cachedDigitsImageBox());
}

TEST(GlyphImages, OpaqueBackgroundIsDrawnAndKeyedSemiTransparentIsNot) {
    CoreUITest::application();
    auto cache = std::make_shared<DefaultImageCache>();
    auto layer = NumberScrollLayer::make(cache);
    layer->setFont(Font::systemFont(20), Qt::black);
    // Alpha 128 is not opaque, so this colour is left out of both the drawing and the key: the
    // corner pixel stays transparent and the box is found under an empty background.
    layer->setBackgroundColor(QColor(0, 0, 255, 128));
    auto translucent = layer->makeDigitsImage(layer->font());
    EXPECT_FALSE(translucent->fontSmoothing());
    EXPECT_EQ(qAlpha(translucent->rasterized().pixel(0, 0)), 0);
    EXPECT_TRUE(
        cache->imageBox("NumberScrollLayer.digits", layer->font(), Qt::black, std::nullopt, std::nullopt));

    layer->invalidateImages();
    layer->setBackgroundColor(QColor(Qt::blue));
    auto opaque = layer->makeDigitsImage(layer->font());
    EXPECT_TRUE(opaque->fontSmoothing());
    EXPECT_EQ(opaque->rasterized().pixel(0, 0), QColor(Qt::blue).rgb());
    EXPECT_TRUE(cache->imageBox("NumberScrollLayer.digits", layer->font(), Qt::black, QColor(Qt::blue),
                                std::nullopt));
}

TEST(GlyphImages, StripHoldsTwentyCellsOfTheRoundedUpLineHeight) {
    CoreUITest::application();
    auto layer = NumberScrollLayer::make(nullptr);
    layer->setFont(Font::systemFont(14.2));
    const auto strip = layer->digitsImage();
    // Twenty cells of 15 make 300, so digit 3 starts at 3 × 15 = 45.
    EXPECT_DOUBLE_EQ(strip->size().height(), 300);
    EXPECT_DOUBLE_EQ(layer->digitCellSize().height(), 15);
    EXPECT_EQ(layer->digitBounds(3), QRectF(0, 45, strip->size().width(), 15));
    // The strip shows 0…9 twice: rows 0 and 10 look the same.
    QImage image = strip->rasterized(1.0);
    // Row 10 starts at 10 × 15 = 150. The second comparison, of rows 0 and 1, proves that the
    // first does not pass merely because the strip is blank.
    EXPECT_EQ(image.copy(0, 0, image.width(), 15), image.copy(0, 150, image.width(), 15));
    EXPECT_NE(image.copy(0, 0, image.width(), 15), image.copy(0, 15, image.width(), 15));
}

TEST(GlyphImages, CentredColonSitsHigherThanTheNormalOne) {
    CoreUITest::application();
    auto layer = NumberScrollLayer::make(nullptr);
    layer->setFont(Font::systemFont(40));
    // Mean row of the ink, weighted by alpha: equal ink on rows 2 and 4 gives 3. Rows count
    // downwards, so a smaller result means higher ink. A blank image gives 0/0, and the NaN makes
    // the comparison fail.
    auto inkCentre = [](const QImage& image) {
        double sum = 0, weight = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int a = qAlpha(image.pixel(x, y));
                sum += y * a;
                weight += a;
            }
        return sum / weight;
    };
    const double normal = inkCentre(layer->characterImage(":", layer->font())->rasterized());
    const double centred =
        inkCentre(layer->characterImage(":", layer->font().withVerticallyCenteredColon())->rasterized());
    EXPECT_LT(centred, normal);
}
