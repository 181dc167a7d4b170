/*
 * Checks NumberScrollView, which forwards text, font, colours and timing to its NumberScrollLayer
 * and adds what a widget needs: a natural size, properties set by name, a cache policy and
 * painting. Tests compare the layer's state with the view's, count size signals, or grab the view
 * and examine pixels. Where a roll is involved, a manual clock replaces real time, and tick() on
 * the shared driver ends the animation and runs its completion.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "Core/UI/Layers/AnimationDriver.h"
#include "Core/UI/NumberScroll/NumberScrollView.h"
#include "Core/UI/tests/UITestSupport.h"

using namespace CoreUI;

namespace {

// Columns of `image` that hold pixels matching `test`.
template <typename Test> int inkColumns(const QImage& image, Test test) {
    // Counts columns, not pixels, so the result reflects how wide the ink is and hardly depends on
    // stroke height.
    int columns = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (test(image.pixel(x, y))) {
                ++columns;
                // One match is enough; without leaving the inner loop a column would be counted
                // once per matching row.
                break;
            }
    return columns;
}

} // namespace

TEST(NumberScrollView, NewViewDefaults) {
    CoreUITest::application();
    NumberScrollView view;
    EXPECT_EQ(view.text(), "");
    EXPECT_EQ(view.fontSize(), 48);
    EXPECT_TRUE(view.font().isSystemInterfaceFont());
    EXPECT_TRUE(view.font().hasFeature(Font::monospacedNumbers));
    EXPECT_EQ(view.textColor(), QColor(Qt::black));
    EXPECT_EQ(view.animationDuration(), 1.0);
    EXPECT_EQ(view.animationDirection(), NumberScrollLayer::AnimationDirection::up);
    // By default the view caches nothing, so its layer has no cache at all and every user of that
    // pointer has to allow for null.
    EXPECT_EQ(view.imageCachePolicy().kind(), ImageCachePolicy::Kind::never);
    EXPECT_EQ(view.numberLayer()->imageCache(), nullptr);
    EXPECT_EQ(view.intrinsicContentSize(), QSizeF(0, 0));
    EXPECT_TRUE(view.isFlipped());
}

TEST(NumberScrollView, SizeChangesInvalidateTheNaturalSizeOnce) {
    CoreUITest::application();
    NumberScrollView view;
    // The signal tells a parent layout to measure again, so it should fire when the size really
    // changes and stay quiet otherwise.
    QSignalSpy spy(&view, &NumberScrollView::intrinsicContentSizeInvalidated);
    view.setText("12");
    EXPECT_EQ(spy.count(), 1);
    view.setText("12");
    EXPECT_EQ(spy.count(), 1);
    // Digits are monospaced, so a different number of the same length has the same size.
    view.setText("34"); // same width
    EXPECT_EQ(spy.count(), 1);
    view.setKerning(5, 0);
    EXPECT_EQ(spy.count(), 1); // the bounding width leaves kerning out
    view.setFontSize(20);
    EXPECT_EQ(spy.count(), 2);
    // The natural size may be fractional. Rounding up keeps the last column and row from being cut
    // off.
    EXPECT_EQ(view.sizeHint(), QSize(std::ceil(view.intrinsicContentSize().width()),
                                     std::ceil(view.intrinsicContentSize().height())));
}

TEST(NumberScrollView, RuntimePropertiesSetByName) {
    CoreUITest::application();
    NumberScrollView view;
    // Set by name but read back from the layer, so the test covers the whole way from the property
    // to the layer.
    EXPECT_TRUE(view.setProperty("text", QString("7")));
    EXPECT_TRUE(view.setProperty("fontSize", 30.0));
    EXPECT_TRUE(view.setProperty("textColor", QColor(Qt::blue)));
    EXPECT_TRUE(view.setProperty("animationDuration", 0.5));
    EXPECT_EQ(view.numberLayer()->text(), "7");
    EXPECT_EQ(view.numberLayer()->fontSize(), 30);
    EXPECT_EQ(view.numberLayer()->textColor(), QColor(Qt::blue));
    EXPECT_EQ(view.numberLayer()->animationDuration(), 0.5);
}

TEST(NumberScrollView, SetTextCompletions) {
    CoreUITest::application();
    CoreUITest::ManualAnimationClock clock;
    NumberScrollView view;
    bool called = false;
    // Without animation the completion runs before setText() returns.
    view.setText("1", false, [&] { called = true; });
    EXPECT_TRUE(called);

    called = false;
    view.setText("2", true, [&] { called = true; });
    EXPECT_FALSE(called);
    // The default duration is 1.0, so this reaches the end exactly. The completion itself runs in
    // the tick.
    clock.advance(1.0);
    AnimationDriver::shared().tick();
    EXPECT_TRUE(called);

    called = false;
    // With no duration the text still changes, but the completion is never called, unlike in the
    // unanimated call at the top.
    view.setAnimationDuration(0);
    view.setText("3", true, [&] { called = true; });
    EXPECT_EQ(view.text(), "3");
    EXPECT_FALSE(called);
}

TEST(NumberScrollView, GlobalPolicySharesOneStripAndPolicyChangesReturnHolds) {
    CoreUITest::application();
    NumberScrollView a, b;
    for (auto* view : {&a, &b}) {
        view->setImageCachePolicy(ImageCachePolicy::global());
        view->setFont(Font::systemFont(33), Qt::darkMagenta);
        view->setText("5");
    }
    EXPECT_EQ(a.numberLayer()->digitsImage(), b.numberLayer()->digitsImage());
    auto box = a.numberLayer()->cachedDigitsImageBox();
    ASSERT_TRUE(box);
    // Read rather than assumed, since the shared cache may have other holders. What matters is
    // that leaving the policy gives back exactly one hold.
    const int held = box->acquireCount();
    a.setImageCachePolicy(ImageCachePolicy::never());
    EXPECT_EQ(box->acquireCount(), held - 1);
    EXPECT_EQ(a.numberLayer()->imageCache(), nullptr);

    auto custom = std::make_shared<DefaultImageCache>();
    a.setImageCachePolicy(ImageCachePolicy::custom(custom));
    EXPECT_EQ(a.numberLayer()->imageCache(), custom);
}

TEST(NumberScrollView, DrawsTheDigitsAndColourChangesDoNotAnimate) {
    CoreUITest::application();
    CoreUITest::ManualAnimationClock clock;
    NumberScrollView view;
    view.setFontSize(30);
    view.setText("88");
    view.resize(view.sizeHint());
    QImage shot = view.grab().toImage();
    // The alpha test is needed because a fully transparent pixel reads as zero and would pass the
    // grey limit as black.
    const int blackColumns = inkColumns(shot, [](QRgb c) { return qGray(c) < 60 && qAlpha(c) > 200; });
    EXPECT_GT(blackColumns, 6);

    view.setTextColor(Qt::red);
    // A colour change must show at once. An implicit animation would leave the driver running and
    // the old colour in the grab below.
    EXPECT_FALSE(AnimationDriver::shared().isRunning());
    for (const auto& cell : view.numberLayer()->contentLayers())
        EXPECT_TRUE(cell->animationKeys().empty());
    shot = view.grab().toImage();
    EXPECT_GT(inkColumns(shot, CoreUITest::isReddish), 6);
    // Pure red has a grey value of 255 × 11 / 32 = 87, well above the limit of 30, so only
    // leftover black ink could match.
    EXPECT_EQ(inkColumns(shot, [](QRgb c) { return qGray(c) < 30 && qAlpha(c) > 200 && qRed(c) < 30; }), 0);
}

TEST(NumberScrollView, RollShowsTheSecondCopyMidwayAndTheValueAtTheEnd) {
    CoreUITest::application();
    CoreUITest::ManualAnimationClock clock;
    NumberScrollView view;
    view.setFontSize(30);
    view.setText("1");
    view.resize(view.sizeHint());
    const QImage settled = view.grab().toImage();
    // The text is the same as before, yet asking for animation still starts a roll.
    view.setText("1", true);
    clock.advance(0.01); // barely started: far from the value
    // No tick has run since the clock moved, so painting must work out the position from the
    // current time.
    EXPECT_NE(view.grab().toImage(), settled);
    clock.advance(1.0);
    AnimationDriver::shared().tick();
    // The roll ends on row 11, the second copy of "1", which has to match the first copy pixel for
    // pixel.
    EXPECT_EQ(view.grab().toImage(), settled);
}

TEST(NumberScrollView, InterfaceBuilderSampleIsRedAndKeepsTheText) {
    CoreUITest::application();
    NumberScrollView view;
    view.setText("42");
    // Changes the colour and the size to sample values but leaves text that is already set alone.
    view.prepareForInterfaceBuilder();
    EXPECT_EQ(view.text(), "42");
    EXPECT_EQ(view.textColor(), QColor::fromRgbF(1, 0, 0, 1));
    EXPECT_EQ(view.fontSize(), 24);
}
