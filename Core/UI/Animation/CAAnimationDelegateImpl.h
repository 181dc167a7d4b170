#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QTimer>

#include "Core/UI/Layers/Animation.h"
#include "Core/UI/Layers/Layer.h"
#include "Platform/Dispatch/Clock.h"

namespace CoreUI {

// An animation delegate that runs closures: `start` when the animation
// starts, `completion` with the finished flag when it stops and, while it
// plays, `animating` with the progress fraction on every turn of the event
// loop. Time is read from the animation driver's clock.
class CAAnimationDelegateImpl : public AnimationDelegate,
                                public std::enable_shared_from_this<CAAnimationDelegateImpl> {
public:
    CAAnimationDelegateImpl() = default;
    ~CAAnimationDelegateImpl() override;

    std::function<void()> start;
    std::function<void(bool)> completion;
    std::optional<Platform::Clock::TimePoint> startTime;
    std::optional<double> animationDuration;
    std::function<void(double)> animating;

    void animationDidStart(Animation& animation) override;
    void animationDidStop(Animation& animation, bool finished) override;
    void animationIsAnimating();

    // A repeating zero-interval timer, created but not scheduled.
    void createAnimatingTimer();
    bool hasAnimatingTimer() const { return !animatingTimer_.isNull(); }
    bool isAnimatingTimerScheduled() const { return animatingTimer_ && animatingTimer_->isActive(); }

private:
    void invalidateAnimatingTimer();
    QPointer<QTimer> animatingTimer_;
    // The scheduled timer keeps its delegate, as the animation may let go first.
    std::shared_ptr<CAAnimationDelegateImpl> heldByTimer_;
};

// Closure properties of an animation: reading gives the field of its
// CAAnimationDelegateImpl (none with another delegate); setting installs one
// when needed, replacing a delegate of another kind.
std::function<void()> start(const Animation& animation);
void setStart(Animation& animation, std::function<void()> closure);
std::function<void(bool)> completion(const Animation& animation);
void setCompletion(Animation& animation, std::function<void(bool)> closure);
std::function<void(double)> animating(const Animation& animation);
void setAnimating(Animation& animation, std::function<void(double)> closure);

// Sets the animation's completion (installing the delegate even without a
// closure), then adds it to the layer under `key`.
void add(Layer& layer, const std::shared_ptr<Animation>& animation, const std::string& key,
         std::function<void(bool)> completion);

} // namespace CoreUI
