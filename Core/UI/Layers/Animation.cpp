/*
 * Computes an animated value by interpolating between two ends, either of which falls back to the
 * layer's own value.
 */
#include "Core/UI/Layers/Animation.h"

namespace CoreUI {

std::shared_ptr<BasicAnimation> BasicAnimation::make(std::string keyPath) {
    return std::shared_ptr<BasicAnimation>(new BasicAnimation(std::move(keyPath)));
}

double BasicAnimation::valueAt(double elapsed, double modelValue) const {
    const double from = fromValue_.value_or(modelValue);
    const double to = toValue_.value_or(modelValue);
    // Avoids dividing by zero. Otherwise, from 0 to 10 at progress 0.4 gives 4.
    if (duration() <= 0.0)
        return to;
    const double time = elapsed / duration();
    const double progress =
        timingFunction() ? timingFunction()->valueAt(time) : TimingFunction::linear().valueAt(time);
    return from + (to - from) * progress;
}

} // namespace CoreUI
