#include "CatalogKit/Adjustments/GeometryAdjustments.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace CatalogKit {

CropAdjustment::CropAdjustment(CatalogType model, bool isEnabled, bool isSyntheticFromRotation,
                               AdjustmentSize originalSize, AdjustmentSize newSize, AdjustmentPoint origin,
                               std::int64_t constraint)
    : isSyntheticFromRotation(isSyntheticFromRotation), originalSize(originalSize), newSize(newSize),
      origin(origin), constraint(constraint), model_(std::move(model)), isEnabled_(isEnabled) {}

bool CropAdjustment::isModified() const {
    if (isSyntheticFromRotation)
        return false;
    return newSize.width > 0 && newSize.height > 0 && newSize != originalSize;
}

bool CropAdjustment::matches(const std::optional<AdjustmentSize>& size,
                             const std::optional<AdjustmentRect>& rect, double tolerance) const {
    if (!size || !rect || originalSize != *size)
        return false;
    // A NaN difference fails every comparison.
    auto within = [tolerance](double a, double b) { return std::fabs(a - b) <= tolerance; };
    return within(origin.x, rect->x()) && within(origin.y, rect->y()) &&
           within(newSize.width, rect->width()) && within(newSize.height, rect->height());
}

std::string CropAdjustment::description() const {
    return "Crop [\u2194\uFE0E:" + doubleText(originalSize.width) +
           " \u2195\uFE0E:" + doubleText(originalSize.height) + "] -> [x:" + doubleText(origin.x) +
           " y:" + doubleText(origin.y) + " \u2194\uFE0E:" + doubleText(newSize.width) +
           " \u2195\uFE0E:" + doubleText(newSize.height) + "]";
}

StraightenAdjustment::StraightenAdjustment(CatalogType model, bool isEnabled, double rotation)
    : rotation(rotation), model_(std::move(model)), isEnabled_(isEnabled) {}

std::optional<double> StraightenAdjustment::activeRotation() const {
    if (!isEnabled_)
        return std::nullopt;
    return rotation;
}

double StraightenAdjustment::radians() const {
    return rotation * std::numbers::pi / 180;
}

AdjustmentRect StraightenAdjustment::rotatedBounds(const AdjustmentRect& rect) const {
    return rotatedBoundingRect(rect, radians(), true);
}

AdjustmentRect StraightenAdjustment::inscribedRect(const AdjustmentRect& rect) const {
    return inscribedRectAfterRotation(rect, radians());
}

std::string StraightenAdjustment::description() const {
    return "Straighten [\U0001D6FC:" + doubleText(rotation) + "\u00B0]";
}

FlipAdjustment::FlipAdjustment(CatalogType model, bool isEnabled, FlipType type)
    : type(type), model_(std::move(model)), isEnabled_(isEnabled) {}

} // namespace CatalogKit
