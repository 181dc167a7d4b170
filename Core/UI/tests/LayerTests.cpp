/*
 * Checks the layer tree, timing curves, animations and transactions that the number views build
 * on. An animation holds only a start value here and runs towards the layer's own bounds, which
 * are set separately. Time comes from a manual clock: a test advances it and then calls tick() on
 * the shared driver, which ends animations that are due, informs their delegates and runs
 * transaction completions. The last test renders a layer to show that moving the bounds origin
 * scrolls its sublayers.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "Core/UI/GlyphImages/GlyphImage.h"
#include "Core/UI/Layers/AnimationDriver.h"
#include "Core/UI/Layers/Layer.h"
#include "Core/UI/Layers/TimingFunction.h"
#include "Core/UI/Layers/Transaction.h"
#include "Core/UI/tests/UITestSupport.h"

using namespace CoreUI;

namespace {

// Keeps the finished flag of each stop in order, so a test can tell an animation that ran out
// (true) from one that was replaced or removed (false).
struct RecordingDelegate : AnimationDelegate {
    int started = 0;
    std::vector<bool> stops;
    void animationDidStart(Animation&) override { ++started; }
    void animationDidStop(Animation&, bool finished) override { stops.push_back(finished); }
};

// Leaves the end value unset, so the animation runs from `from` to whatever bounds origin the
// layer itself has.
std::shared_ptr<BasicAnimation> scroll(double from, double duration,
                                       std::shared_ptr<AnimationDelegate> d = {}) {
    auto a = BasicAnimation::make("bounds.origin.y");
    a->setFromValue(from);
    a->setDuration(duration);
    a->setDelegate(std::move(d));
    return a;
}

} // namespace

TEST(TimingFunction, EndsAndCurveShape) {
    TimingFunction curve(0, 0, 0.1, 1.0);
    EXPECT_DOUBLE_EQ(curve.valueAt(0), 0);
    EXPECT_DOUBLE_EQ(curve.valueAt(1), 1);
    // Input past the end is clamped, so a late frame cannot overshoot the final value.
    EXPECT_DOUBLE_EQ(curve.valueAt(2), 1);
    // Fast start, slow end.
    EXPECT_GT(curve.valueAt(0.2), 0.5);
    EXPECT_NEAR(TimingFunction::linear().valueAt(0.3), 0.3, 1e-6);
    double previous = 0;
    // The curve must never run backwards, or a roll would visibly jerk back.
    for (double t = 0.05; t <= 1.0; t += 0.05) {
        EXPECT_GE(curve.valueAt(t), previous);
        previous = curve.valueAt(t);
    }
}

TEST(Layer, AnimationRunsToItsModelValueAndFinishes) {
    CoreUITest::application();
    CoreUITest::ManualAnimationClock clock;
    auto layer = Layer::make();
    layer->setFrame(QRectF(0, 0, 10, 10));
    // This origin of 100 is the end value. Starting from 0 over one second, the halfway point is
    // 50.
    layer->setBounds(QRectF(0, 100, 10, 10));
    auto delegate = std::make_shared<RecordingDelegate>();
    layer->addAnimation(scroll(0, 1.0, delegate), "scroll");
    EXPECT_EQ(delegate->started, 1);
    const double t0 = AnimationDriver::shared().now();
    // Takes the time as an argument, so it can be sampled ahead without moving the clock or ending
    // anything.
    EXPECT_DOUBLE_EQ(layer->presentationBounds(t0).top(), 0);
    EXPECT_NEAR(layer->presentationBounds(t0 + 0.5).top(), 50, 1e-9);
    clock.advance(0.5);
    AnimationDriver::shared().tick();
    EXPECT_TRUE(delegate->stops.empty());
    clock.advance(0.5);
    AnimationDriver::shared().tick();
    EXPECT_EQ(delegate->stops, std::vector<bool>{true});
    // A finished animation is removed, after which the presentation falls back to the layer's own
    // origin of 100.
    EXPECT_EQ(layer->animation("scroll"), nullptr);
    EXPECT_DOUBLE_EQ(layer->presentationBounds(AnimationDriver::shared().now()).top(), 100);
}

TEST(Layer, ReplacedOrRemovedAnimationsStopUnfinished) {
    CoreUITest::application();
    CoreUITest::ManualAnimationClock clock;
    auto layer = Layer::make();
    auto first = std::make_shared<RecordingDelegate>();
    auto second = std::make_shared<RecordingDelegate>();
    layer->addAnimation(scroll(0, 1, first), "scroll");
    // Adding under a key already in use replaces the first animation, whose delegate hears of it
    // at once, with no tick.
    layer->addAnimation(scroll(0, 1, second), "scroll");
    EXPECT_EQ(first->stops, std::vector<bool>{false});
    layer->removeAllAnimations();
    EXPECT_EQ(second->stops, std::vector<bool>{false});
    EXPECT_TRUE(layer->animationKeys().empty());
}

TEST(Transaction, CompletionWaitsForEveryAnimationOfTheTransaction) {
    CoreUITest::application();
    CoreUITest::ManualAnimationClock clock;
    auto a = Layer::make();
    auto b = Layer::make();
    int completions = 0;
    Transaction::begin();
    Transaction::setDisableActions(true);
    EXPECT_TRUE(Transaction::disableActions());
    // Set before the animations are added, so that those added up to commit() are the ones it
    // waits for.
    Transaction::setCompletionBlock([&] { ++completions; });
    a->addAnimation(scroll(0, 0.5), "scroll");
    b->addAnimation(scroll(0, 1.0), "scroll");
    Transaction::commit();
    EXPECT_FALSE(Transaction::disableActions());
    // At 0.6 the first animation (0.5) is over and the second (1.0) is not. At 1.1 both are, and
    // the block runs once.
    clock.advance(0.6);
    AnimationDriver::shared().tick();
    EXPECT_EQ(completions, 0);
    clock.advance(0.5);
    AnimationDriver::shared().tick();
    EXPECT_EQ(completions, 1);

    // Without animations the block runs at commit.
    Transaction::begin();
    Transaction::setCompletionBlock([&] { ++completions; });
    Transaction::commit();
    EXPECT_EQ(completions, 2);
}

TEST(Layer, TreeMovesAndRemovesSublayers) {
    auto root = Layer::make();
    auto other = Layer::make();
    auto child = Layer::make();
    root->addSublayer(child);
    // A layer has one parent at a time: adding it to another takes it out of the first.
    other->addSublayer(child);
    EXPECT_TRUE(root->sublayers().empty());
    ASSERT_EQ(other->sublayers().size(), 1u);
    EXPECT_EQ(child->superlayer(), other.get());
    child->removeFromSuperlayer();
    EXPECT_TRUE(other->sublayers().empty());
    EXPECT_EQ(child->superlayer(), nullptr);
}

TEST(Layer, BoundsOriginScrollsSublayersInsideAMask) {
    CoreUITest::application();
    // A 10×10 window onto a 10×20 strip: top half red, bottom half blue.
    auto strip = std::make_shared<GlyphImage>(QSizeF(10, 20), [](QPainter& p) {
        p.fillRect(QRectF(0, 0, 10, 10), Qt::red);
        p.fillRect(QRectF(0, 10, 10, 10), Qt::blue);
    });
    auto cell = Layer::make();
    cell->setFrame(QRectF(5, 5, 10, 10));
    cell->setMasksToBounds(true);
    auto stripLayer = Layer::make();
    stripLayer->setFrame(QRectF(0, 0, 10, 20));
    stripLayer->setContents(strip);
    cell->addSublayer(stripLayer);

    auto paint = [&] {
        QImage image(20, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        cell->render(painter, 0, 1.0);
        return image;
    };
    QImage shown = paint();
    EXPECT_EQ(shown.pixel(10, 10), QColor(Qt::red).rgb());
    // Row 20 is 15 below the top of the cell at 5. That is inside the strip's blue half but
    // outside the 10-high cell, so the mask leaves it white.
    EXPECT_EQ(shown.pixel(10, 20), QColor(Qt::white).rgb()); // masked
    // Shifts the window, not the strip: image row 10 is row 5 of the cell and now shows strip row
    // 5 + 10 = 15, which is blue.
    cell->setBounds(QRectF(0, 10, 10, 10));
    shown = paint();
    EXPECT_EQ(shown.pixel(10, 10), QColor(Qt::blue).rgb());
}
