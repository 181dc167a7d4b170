/*
 * Keeps a weak list of animating layers and drives them from one repeating timer on the
 * application's event loop. A layer registers when it starts animating, which starts the timer;
 * each tick ends due animations, requests repaints and drops idle or destroyed layers, and the
 * timer stops once the list is empty. All of this state is unlocked, so calls belong on one
 * thread.
 */
#include "Core/UI/Layers/AnimationDriver.h"

#include <algorithm>

#include <QCoreApplication>
#include <QTimer>

#include "Core/UI/Layers/Layer.h"

namespace CoreUI {

AnimationDriver& AnimationDriver::shared() {
    static AnimationDriver* driver = new AnimationDriver(); // lives until the process ends
    return *driver;
}

AnimationDriver::AnimationDriver() : clock_(Platform::Clock::standard()) {}
AnimationDriver::~AnimationDriver() = default;

void AnimationDriver::setClock(std::shared_ptr<Platform::Clock> clock) {
    clock_ = clock ? std::move(clock) : Platform::Clock::standard();
}

double AnimationDriver::now() const {
    return std::chrono::duration<double>(clock_->now().time_since_epoch()).count();
}

void AnimationDriver::layerStartedAnimating(Layer& layer) {
    auto self = layer.weak_from_this();
    const bool known = std::any_of(layers_.begin(), layers_.end(), [&](const std::weak_ptr<Layer>& w) {
        // Two weak pointers are the same layer when neither orders before the other by owner. This
        // needs no locking and also works for expired entries.
        return !w.owner_before(self) && !self.owner_before(w);
    });
    if (!known)
        layers_.push_back(self);
    ensureTimer();
}

void AnimationDriver::ensureTimer() {
    // The layer stays listed even without an application object, so calling tick() by hand still
    // serves it.
    if (QCoreApplication::instance() == nullptr)
        return;
    if (timer_ == nullptr) {
        timer_ = new QTimer(QCoreApplication::instance());
        timer_->setInterval(16);
        QObject::connect(timer_, &QTimer::timeout, [this] { tick(); });
    }
    if (!timer_->isActive())
        timer_->start();
}

void AnimationDriver::tick() {
    // Read once, so every layer in this tick is judged against the same instant.
    const double time = now();
    // Work on a copy: finishing an animation runs callers' code that may add more.
    auto layers = layers_;
    for (auto& weak : layers) {
        if (auto layer = weak.lock()) {
            layer->finishAnimationsDue(time);
            layer->setNeedsDisplay();
        }
    }
    // Prunes the live list, not the copy, so layers registered by callbacks during the loop are
    // kept if they have animations.
    layers_.erase(std::remove_if(layers_.begin(), layers_.end(),
                                 [](const std::weak_ptr<Layer>& w) {
                                     auto layer = w.lock();
                                     return !layer || !layer->hasAnimations();
                                 }),
                  layers_.end());
    if (layers_.empty() && timer_ != nullptr)
        timer_->stop();
}

bool AnimationDriver::isRunning() const {
    return std::any_of(layers_.begin(), layers_.end(), [](const std::weak_ptr<Layer>& w) {
        auto layer = w.lock();
        return layer && layer->hasAnimations();
    });
}

} // namespace CoreUI
