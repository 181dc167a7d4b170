/*
 * Turns elapsed time into progress along a cubic curve by solving x(t) = time for the parameter t,
 * then evaluating y at that t.
 */
#include "Core/UI/Layers/TimingFunction.h"

#include <algorithm>
#include <cmath>

namespace CoreUI {

namespace {
// One coordinate of the curve. The end points are 0 and 1, so the first Bernstein term vanishes
// and the last is just t cubed.
double bezier(double t, double p1, double p2) {
    const double u = 1.0 - t;
    return 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t;
}
} // namespace

TimingFunction::TimingFunction(double c1x, double c1y, double c2x, double c2y)
    : c1x_(std::clamp(c1x, 0.0, 1.0)), c1y_(c1y), c2x_(std::clamp(c2x, 0.0, 1.0)), c2y_(c2y) {}

// With these control points x(t) and y(t) are the same polynomial, so progress equals time.
TimingFunction TimingFunction::linear() {
    return TimingFunction(0, 0, 1, 1);
}

double TimingFunction::valueAt(double time) const {
    // Written as a negation so that NaN also gives 0.
    if (!(time > 0.0))
        return 0.0;
    if (time >= 1.0)
        return 1.0;
    // x(t) is monotonic because the control x values lie in [0, 1]: bisect for t.
    double lo = 0.0, hi = 1.0, t = time;
    for (int i = 0; i < 60; ++i) {
        t = 0.5 * (lo + hi);
        if (bezier(t, c1x_, c2x_) < time)
            lo = t;
        else
            hi = t;
    }
    return bezier(t, c1y_, c2y_);
}

} // namespace CoreUI
