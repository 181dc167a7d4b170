#pragma once

#include <string>
#include <vector>

#include "Core/Image/CGColorSpace.h"

namespace Core {

// A simple colour value in a colour space (components then alpha).
struct CGColor {
    CGColorSpaceRef colorSpace;
    std::vector<double> components;
    static CGColor rgb(double r, double g, double b, double a = 1.0);
    static CGColor gray(double white, double a = 1.0);
    double alpha() const { return components.empty() ? 1.0 : components.back(); }
    // The hexadecimal text after matching to Adobe RGB (1998): "#RRGGBBAA".
    std::string hexString() const;
};

} // namespace Core
