#include "CatalogKit/Adjustments/CCTEstimate.h"

#include <cmath>

namespace CatalogKit {

std::optional<CCTEstimate> estimateCCT(double u, double v) {
    // McCamy's cubic in the slope towards the isotemperature epicentre, on
    // the chromaticity (x, y) of the point.
    const double d = 2 * u - 8 * v + 4;
    if (d == 0)
        return std::nullopt;
    const double x = 3 * u / d;
    const double y = 2 * v / d;
    const double denominator = 0.1858 - y;
    if (denominator == 0)
        return std::nullopt;
    const double n = (x - 0.3320) / denominator;
    const double kelvin = 437 * n * n * n + 3601 * n * n + 6831 * n + 5517;

    // The distance from the Planckian locus (Duv): a polynomial in the angle
    // around (u, v) = (0.292, 0.24).
    const double du = u - 0.292;
    const double dv = v - 0.24;
    const double lfp = std::sqrt(du * du + dv * dv);
    double duv = 0;
    if (lfp > 0) {
        const double a = std::acos(du / lfp);
        const double lbb = -0.00616793 * std::pow(a, 6) + 0.0893944 * std::pow(a, 5) -
                           0.5179722 * std::pow(a, 4) + 1.5317403 * std::pow(a, 3) - 2.4243787 * a * a +
                           1.925865 * a - 0.471106;
        duv = lfp - lbb;
    }
    if (!std::isfinite(kelvin) || !std::isfinite(duv) || kelvin <= 0)
        return std::nullopt;
    return CCTEstimate{kelvin, duv * 1000};
}

} // namespace CatalogKit
