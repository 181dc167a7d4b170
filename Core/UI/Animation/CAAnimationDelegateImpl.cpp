/*
 * Turns an animation's start and stop callbacks into closure calls, with a zero-interval Qt timer
 * reporting progress between them. The start callback records the clock time and the duration,
 * then schedules the timer; each timeout derives the progress from those two values; the stop
 * callback runs the completion and tears the timer down. The free functions reach the closures
 * through the animation's delegate, so an animation carries them wherever it goes.
 */
#include "Core/UI/Animation/CAAnimationDelegateImpl.h"

#include <chrono>

#include "Core/UI/Layers/AnimationDriver.h"

namespace CoreUI {

CAAnimationDelegateImpl::~CAAnimationDelegateImpl() {
    if (animatingTimer_)
        animatingTimer_->deleteLater();
}

void CAAnimationDelegateImpl::createAnimatingTimer() {
    if (animatingTimer_)
        return;
    animatingTimer_ = new QTimer();
    animatingTimer_->setInterval(0);
    animatingTimer_->setSingleShot(false);
}

void CAAnimationDelegateImpl::animationDidStart(Animation& animation) {
    if (start)
        start();
    if (!animating)
        return;
    animationDuration = animation.duration();
    startTime = AnimationDriver::shared().clock()->now();
    createAnimatingTimer();
    if (animatingTimer_->isActive())
        return;
    // The timeout lambda captures a bare `this`, so the delegate must own itself while the timer
    // is scheduled. A shared_ptr must already own it, or shared_from_this() throws.
    heldByTimer_ = shared_from_this();
    QObject::connect(animatingTimer_.data(), &QTimer::timeout, animatingTimer_.data(),
                     [this] { animationIsAnimating(); });
    animatingTimer_->start();
}

void CAAnimationDelegateImpl::animationDidStop(Animation&, bool finished) {
    // The closure may drop the last other reference.
    auto keep = heldByTimer_;
    if (completion)
        completion(finished);
    invalidateAnimatingTimer();
}

void CAAnimationDelegateImpl::animationIsAnimating() {
    if (!startTime || !animationDuration || !animating)
        return;
    const double elapsed =
        std::chrono::duration<double>(AnimationDriver::shared().clock()->now() - *startTime).count();
    // With a duration of 2 s, 0.5 s elapsed gives 0.25. At 2.1 s the result is 1.05 and the
    // closure is skipped, so a call with exactly 1.0 is not guaranteed; the completion marks the
    // end. A zero duration gives 1.0 without dividing.
    const double progress = *animationDuration > 0 ? elapsed / *animationDuration : 1.0;
    if (progress <= 1.0)
        animating(progress);
}

void CAAnimationDelegateImpl::invalidateAnimatingTimer() {
    if (animatingTimer_) {
        animatingTimer_->stop();
        // Deleting it here could be inside its own timeout: let the event loop do it.
        animatingTimer_->disconnect();
        animatingTimer_->deleteLater();
        animatingTimer_ = nullptr;
    }
    // Ends the self-ownership taken in animationDidStart. If the same delegate is started again,
    // it creates a new timer and takes the hold anew.
    heldByTimer_.reset();
}

namespace {
std::shared_ptr<CAAnimationDelegateImpl> closureDelegate(const Animation& animation) {
    return std::dynamic_pointer_cast<CAAnimationDelegateImpl>(animation.delegate());
}
std::shared_ptr<CAAnimationDelegateImpl> installedDelegate(Animation& animation) {
    auto delegate = closureDelegate(animation);
    if (!delegate) {
        delegate = std::make_shared<CAAnimationDelegateImpl>();
        animation.setDelegate(delegate);
    }
    return delegate;
}
} // namespace

std::function<void()> start(const Animation& animation) {
    auto delegate = closureDelegate(animation);
    return delegate ? delegate->start : nullptr;
}

void setStart(Animation& animation, std::function<void()> closure) {
    installedDelegate(animation)->start = std::move(closure);
}

std::function<void(bool)> completion(const Animation& animation) {
    auto delegate = closureDelegate(animation);
    return delegate ? delegate->completion : nullptr;
}

void setCompletion(Animation& animation, std::function<void(bool)> closure) {
    installedDelegate(animation)->completion = std::move(closure);
}

std::function<void(double)> animating(const Animation& animation) {
    auto delegate = closureDelegate(animation);
    return delegate ? delegate->animating : nullptr;
}

void setAnimating(Animation& animation, std::function<void(double)> closure) {
    auto delegate = installedDelegate(animation);
    // Only creates the timer. animationDidStart schedules it, provided an animating closure is set
    // by then.
    delegate->createAnimatingTimer();
    delegate->animating = std::move(closure);
}

void add(Layer& layer, const std::shared_ptr<Animation>& animation, const std::string& key,
         std::function<void(bool)> completion) {
    setCompletion(*animation, std::move(completion));
    layer.addAnimation(animation, key);
}

} // namespace CoreUI
