#pragma once

#include <optional>

namespace CatalogKit {

// A correlated colour temperature in kelvin with its tint.
struct CCTEstimate {
    double temperature = 0;
    double tint = 0;
};

// Estimates the correlated colour temperature of a CIE 1960 UCS chromaticity
// (u, v); none when the point gives no finite estimate.
std::optional<CCTEstimate> estimateCCT(double u, double v);

} // namespace CatalogKit
