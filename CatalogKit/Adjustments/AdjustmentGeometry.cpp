#include "CatalogKit/Adjustments/AdjustmentGeometry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace CatalogKit {

bool isAlmostEqual(double a, double b, double tolerance) {
    return std::fabs(a - b) <= std::fabs(tolerance) + 4.440892098500626e-16;
}

AdjustmentRect rotatedBoundingRect(const AdjustmentRect& rect, double angle, bool movedToOrigin) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const std::array<AdjustmentPoint, 4> corners{{{rect.x(), rect.y()},
                                                  {rect.x() + rect.width(), rect.y()},
                                                  {rect.x(), rect.y() + rect.height()},
                                                  {rect.x() + rect.width(), rect.y() + rect.height()}}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const auto& p : corners) {
        const double x = p.x * c - p.y * s;
        const double y = p.x * s + p.y * c;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    AdjustmentRect bounds(minX, minY, maxX - minX, maxY - minY);
    if (movedToOrigin)
        bounds.origin = {0, 0};
    return bounds;
}

AdjustmentSize inscribedSize(double angleDegrees, double width, double height) {
    if (!(width > 0) || !(height > 0))
        return {width, height};
    const double radians = std::clamp(angleDegrees, -45.0, 45.0) * std::numbers::pi / 180;
    const double s = std::fabs(std::sin(radians));
    const double c = std::cos(radians);
    if (width >= height) {
        const double newWidth = 1 / (c / width + s / height);
        return {newWidth, height * newWidth / width};
    }
    const double newHeight = 1 / (c / height + s / width);
    return {width * newHeight / height, newHeight};
}

AdjustmentRect inscribedRectAfterRotation(const AdjustmentRect& rect, double angle) {
    const auto size = inscribedSize(angle * 180 / std::numbers::pi, rect.width(), rect.height());
    const auto bounds = rotatedBoundingRect(rect, angle, true);
    return {bounds.midX() - size.width / 2, bounds.midY() - size.height / 2, size.width, size.height};
}

AdjustmentRect turnUnitRect(const AdjustmentRect& r, int quarterTurns, const AdjustmentSize& container) {
    const double W = container.width;
    const double H = container.height;
    switch (quarterTurns) {
    case 1:
        return {r.y(), W - (r.x() + r.width()), r.height(), r.width()};
    case 2:
        return {W - (r.x() + r.width()), H - (r.y() + r.height()), r.width(), r.height()};
    case 3:
        return {H - (r.y() + r.height()), r.x(), r.height(), r.width()};
    default:
        return r;
    }
}

std::string doubleText(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Exponent form below 1e-4 and from 1e16 on, fixed digits in between.
    std::array<char, 64> buffer{};
    auto [sciEnd, sciEc] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    if (sciEc != std::errc())
        return "nan";
    std::string scientific(buffer.data(), sciEnd);
    const int exponent = std::stoi(scientific.substr(scientific.find('e') + 1));
    if (value != 0 && (exponent < -4 || exponent >= 16))
        return scientific;
    auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (ec != std::errc())
        return "nan";
    std::string text(buffer.data(), end);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::string formatNumber(const char* format, double value) {
    std::array<char, 128> buffer{};
    const int n = std::snprintf(buffer.data(), buffer.size(), format, value);
    if (n < 0)
        return "";
    return std::string(buffer.data(), static_cast<std::size_t>(std::min<int>(n, buffer.size() - 1)));
}

std::string formatOptional(const char* format, const double* value) {
    return value ? formatNumber(format, *value) : "-";
}

} // namespace CatalogKit
