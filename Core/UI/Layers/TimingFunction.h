#pragma once

namespace CoreUI {

// Pacing of an animation: a cubic Bézier from (0, 0) to (1, 1) through two
// control points, mapping elapsed time (0…1) to progress (0…1).
class TimingFunction {
public:
    TimingFunction(double c1x, double c1y, double c2x, double c2y);
    static TimingFunction linear();

    double valueAt(double time) const;

    double c1x() const { return c1x_; }
    double c1y() const { return c1y_; }
    double c2x() const { return c2x_; }
    double c2y() const { return c2y_; }

    bool operator==(const TimingFunction&) const = default;

private:
    double c1x_, c1y_, c2x_, c2y_;
};

} // namespace CoreUI
