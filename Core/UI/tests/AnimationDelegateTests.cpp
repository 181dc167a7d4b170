/*
 * Checks how the closure helpers setStart, setCompletion, setAnimating and add share one delegate
 * per animation, and when each closure runs. Two things drive progress: Qt's event loop feeds
 * fractions to the animating closure, while the driver's tick ends the animation and leads to its
 * completion. The timed tests create a ManualAnimationClock before adding the animation and
 * advance it by hand, so the times they check are exact.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "Core/UI/Animation/CAAnimationDelegateImpl.h"
#include "Core/UI/Layers/AnimationDriver.h"
#include "Core/UI/tests/UITestSupport.h"

using namespace CoreUI;

namespace {
// A delegate of an unrelated kind, which setCompletion cannot reuse and has to replace.
struct OtherDelegate : AnimationDelegate {};
} // namespace

TEST(CAAnimationDelegateImpl, SettingCompletionTwiceKeepsOneDelegateAndReplacesOtherKinds) {
    CoreUITest::application();
    auto animation = BasicAnimation::make("bounds.origin.y");
    animation->setDelegate(std::make_shared<OtherDelegate>());
    EXPECT_FALSE(completion(*animation));
    int which = 0;
    setCompletion(*animation, [&](bool) { which = 1; });
    auto delegate = animation->delegate();
    ASSERT_TRUE(std::dynamic_pointer_cast<CAAnimationDelegateImpl>(delegate));
    // The second call must swap the closure inside the existing delegate; a new delegate would
    // lose any other closures already set on it.
    setCompletion(*animation, [&](bool) { which = 2; });
    EXPECT_EQ(animation->delegate(), delegate);
    completion (*animation)(true);
    EXPECT_EQ(which, 2);
}

TEST(CAAnimationDelegateImpl, CompletionOnlyNeverMakesATimer) {
    CoreUITest::application();
    CoreUITest::ManualAnimationClock clock;
    auto layer = Layer::make();
    auto animation = BasicAnimation::make("bounds.origin.y");
    animation->setDuration(0.5);
    std::vector<bool> finished;
    int starts = 0;
    setStart(*animation, [&] { ++starts; });
    add(*layer, animation, "move", [&](bool f) { finished.push_back(f); });
    auto delegate = std::dynamic_pointer_cast<CAAnimationDelegateImpl>(animation->delegate());
    ASSERT_TRUE(delegate);
    // The start closure has run by the time add returns, before the clock moves or the driver
    // ticks.
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(delegate->hasAnimatingTimer());
    EXPECT_FALSE(delegate->startTime.has_value());
    clock.advance(0.5);
    // Advancing the clock alone does not finish the animation; the driver notices the elapsed 0.5
    // seconds on its tick.
    AnimationDriver::shared().tick();
    EXPECT_EQ(finished, std::vector<bool>{true});
}

TEST(CAAnimationDelegateImpl, AnimatingGetsFractionsUpToOneThenCompletion) {
    CoreUITest::application();
    CoreUITest::ManualAnimationClock clock;
    auto layer = Layer::make();
    auto animation = BasicAnimation::make("bounds.origin.y");
    animation->setDuration(1.0);
    std::vector<double> fractions;
    bool done = false;
    setAnimating(*animation, [&](double f) { fractions.push_back(f); });
    auto delegate = std::dynamic_pointer_cast<CAAnimationDelegateImpl>(animation->delegate());
    ASSERT_TRUE(delegate->hasAnimatingTimer());
    // Setting the closure creates the timer, but it stays idle until the animation is added to a
    // layer.
    EXPECT_FALSE(delegate->isAnimatingTimerScheduled()); // scheduled at start only
    add(*layer, animation, "move", [&](bool) { done = true; });
    EXPECT_TRUE(delegate->isAnimatingTimerScheduled());
    EXPECT_EQ(delegate->animationDuration, 1.0);
    // Events are processed at 0, 0.25, 0.5, 0.75, 1.0 and 1.25 seconds, so the fifth round lands
    // exactly on the end and the sixth falls past it. The clock is left at 1.5.
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::processEvents();
        clock.advance(0.25);
    }
    // Ticks past the end give nothing.
    ASSERT_FALSE(fractions.empty());
    EXPECT_NEAR(fractions.front(), 0.0, 1e-9);
    for (double f : fractions)
        EXPECT_LE(f, 1.0);
    EXPECT_NEAR(fractions.back(), 1.0, 1e-9);
    // Reaching fraction 1 is not completion: `done` stays false until the driver ticks, which also
    // drops the timer.
    EXPECT_FALSE(done);
    AnimationDriver::shared().tick();
    EXPECT_TRUE(done);
    EXPECT_FALSE(delegate->hasAnimatingTimer());
}

TEST(CAAnimationDelegateImpl, AddWithoutClosureStillInstallsADelegate) {
    CoreUITest::application();
    auto layer = Layer::make();
    auto animation = BasicAnimation::make("bounds.origin.x");
    // A null closure leaves the delegate's completion empty, yet the delegate is still installed
    // and the animation is stored under its key.
    add(*layer, animation, "k", nullptr);
    auto delegate = std::dynamic_pointer_cast<CAAnimationDelegateImpl>(animation->delegate());
    ASSERT_TRUE(delegate);
    EXPECT_FALSE(delegate->completion);
    EXPECT_EQ(layer->animation("k"), animation);
}

TEST(CAAnimationDelegateImpl, StopWithoutTimerOnlyRunsCompletion) {
    CoreUITest::application();
    auto delegate = std::make_shared<CAAnimationDelegateImpl>();
    auto animation = BasicAnimation::make("bounds.origin.y");
    std::vector<bool> flags;
    delegate->completion = [&](bool f) { flags.push_back(f); };
    // Called directly, with no layer or driver involved, to show that the finished flag reaches
    // the closure unchanged, here as false for an interrupted animation.
    delegate->animationDidStop(*animation, false);
    EXPECT_EQ(flags, std::vector<bool>{false});
    EXPECT_FALSE(delegate->hasAnimatingTimer());
}
