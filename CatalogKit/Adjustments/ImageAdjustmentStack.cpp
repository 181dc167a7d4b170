#include "CatalogKit/Adjustments/ImageAdjustmentStack.h"

#include <numbers>

namespace CatalogKit {

namespace {
// Present, switched on and changing the image, asked in that order.
template <typename T> bool counts(const std::optional<T>& record) {
    return record && record->isEnabled() && record->isModified();
}
} // namespace

bool ImageAdjustmentStack::isCropped() const {
    return isRotated() || counts(cropAdjustment()) || counts(straightenAdjustment()) ||
           counts(flipAdjustment());
}

bool ImageAdjustmentStack::hasDevelopAdjustments() const {
    return counts(developAdjustment()) || counts(localAdjustment());
}

bool ImageAdjustmentStack::hasLocalCorrections() const {
    return counts(gradientBasedCorrections()) || counts(circularGradientBasedCorrections()) ||
           counts(paintBasedCorrections());
}

bool ImageAdjustmentStack::hasAnyAdjustment() const {
    return isCropped() || hasDevelopAdjustments() || hasLocalCorrections() || hasEnabledNativeAdjustments();
}

bool ImageAdjustmentStack::hasOnlyGeometryAdjustments() const {
    return !(hasEnabledNativeAdjustments() || hasDevelopAdjustments() || hasNonSupportedAdjustments() ||
             hasLocalCorrections());
}

bool ImageAdjustmentStack::isRotated() const {
    return combinedRotation() != originalImageRotation();
}

std::int64_t ImageAdjustmentStack::relativeRotation() const {
    // C++'s remainder takes the sign of the dividend, as wanted.
    return (combinedRotation() - originalImageRotation() + 360) % 360;
}

AdjustmentSize ImageAdjustmentStack::orientedOriginalImageSize() const {
    const auto size = originalImageSize();
    const auto rotation = originalImageRotation();
    if (rotation == 90 || rotation == 270)
        return {size.height, size.width};
    return size;
}

int ImageAdjustmentStack::originalQuarterTurns() const {
    switch (originalImageRotation()) {
    case 270:
        return 3;
    case 180:
        return 2;
    case 90:
        return 1;
    default:
        return 0;
    }
}

std::optional<AdjustmentRect> ImageAdjustmentStack::normalizedCropRect() const {
    const auto crop = cropAdjustment();
    const auto straighten = straightenAdjustment();
    std::optional<AdjustmentRect> unit;
    if (crop) {
        const AdjustmentRect full(0, 0, crop->originalSize.width, crop->originalSize.height);
        const auto reference =
            straighten ? rotatedBoundingRect(full, straighten->rotation * std::numbers::pi / 180, true)
                       : full;
        unit = AdjustmentRect(crop->origin.x / reference.width(), crop->origin.y / reference.height(),
                              crop->newSize.width / reference.width(),
                              crop->newSize.height / reference.height());
    } else if (straighten) {
        const auto size = originalImageSize();
        const AdjustmentRect full(0, 0, size.width, size.height);
        const double angle = straighten->rotation * std::numbers::pi / 180;
        const auto inscribed = inscribedRectAfterRotation(full, angle);
        const auto bounds = rotatedBoundingRect(full, angle, true);
        unit = AdjustmentRect(inscribed.x() / bounds.width(), inscribed.y() / bounds.height(),
                              inscribed.width() / bounds.width(), inscribed.height() / bounds.height());
    }
    if (!unit)
        return std::nullopt;
    return turnUnitRect(*unit, originalQuarterTurns(), {1, 1});
}

std::optional<int> quarterTurns(std::int64_t degrees) {
    switch (degrees) {
    case 0:
        return 0;
    case 90:
        return 1;
    case 180:
        return 2;
    case 270:
        return 3;
    default:
        return std::nullopt;
    }
}

EmptyImageAdjustmentStack::EmptyImageAdjustmentStack(
    AdjustmentSize originalImageSize, bool originalImageIsRaw, bool hasNonSupportedAdjustments,
    bool hasStandardAdjustmentsAppliedLocally, std::int64_t originalImageRotation,
    std::int64_t combinedRotation, std::optional<CropAdjustment> cropAdjustment,
    std::optional<StraightenAdjustment> straightenAdjustment, std::optional<FlipAdjustment> flipAdjustment)
    : originalImageSize_(originalImageSize), originalImageIsRaw_(originalImageIsRaw),
      hasNonSupportedAdjustments_(hasNonSupportedAdjustments),
      hasStandardAdjustmentsAppliedLocally_(hasStandardAdjustmentsAppliedLocally),
      originalImageRotation_(originalImageRotation), combinedRotation_(combinedRotation),
      cropAdjustment_(std::move(cropAdjustment)), straightenAdjustment_(std::move(straightenAdjustment)),
      flipAdjustment_(std::move(flipAdjustment)) {}

} // namespace CatalogKit
