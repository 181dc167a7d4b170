#pragma once

#include <memory>
#include <vector>

#include <QPointer>
#include <QTimer>

#include "Platform/Dispatch/Clock.h"

namespace CoreUI {

class Layer;

// Keeps time for layer animations and ends them when their time is up. It
// ticks on the Qt event loop of the interface thread while animations run;
// tests give it a ManualClock and call tick() themselves.
class AnimationDriver {
public:
    static AnimationDriver& shared();

    void setClock(std::shared_ptr<Platform::Clock> clock);
    const std::shared_ptr<Platform::Clock>& clock() const { return clock_; }
    // Seconds on the clock.
    double now() const;

    // Ends due animations and asks running layers to be painted again.
    void tick();
    bool isRunning() const;

    void layerStartedAnimating(Layer& layer);

private:
    AnimationDriver();
    ~AnimationDriver();
    void ensureTimer();

    std::shared_ptr<Platform::Clock> clock_;
    std::vector<std::weak_ptr<Layer>> layers_;
    QPointer<QTimer> timer_; // owned by the application object
};

} // namespace CoreUI
