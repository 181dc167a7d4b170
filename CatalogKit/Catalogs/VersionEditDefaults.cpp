// The defaults of versions and readers that look at a version's edits.

#include <cmath>

#include "CatalogKit/Adjustments/AdjustmentGeometry.h"
#include "CatalogKit/Adjustments/ImageAdjustmentStack.h"
#include "CatalogKit/Catalogs/CatalogHelper.h"

namespace CatalogKit {
namespace {

std::optional<Size> straightened(const VersionDefinition& version, std::optional<Size> size) {
    if (!size)
        return std::nullopt;
    auto stack = version.imageAdjustments();
    auto straighten = stack ? stack->straightenAdjustment() : std::nullopt;
    if (!straighten || !straighten->isEnabled())
        return size;
    AdjustmentRect rect;
    rect.size = AdjustmentSize{size->width, size->height};
    auto turned = rotatedBoundingRect(rect, straighten->rotation * M_PI / 180.0, true);
    return Size{turned.size.width, turned.size.height};
}

} // namespace

std::optional<Size> VersionDefinition::straightenedMasterFileSize() const {
    return straightened(*this, masterFileSize());
}

std::optional<Size> VersionDefinition::straightenedMasterPixelSize() const {
    return straightened(*this, masterPixelSize());
}

std::shared_ptr<ImageAdjustmentStack> VersionDefinition::adjustmentStackForConversion(bool copyingGeometry) const {
    auto own = copyingGeometry ? imageAdjustments() : nullptr;
    return std::make_shared<EmptyImageAdjustmentStack>(
        AdjustmentSize{masterFileWidth().value_or(0), masterFileHeight().value_or(0)}, hasRawMaster(), false, false,
        masterRotation().value_or(0), rotation().value_or(0), own ? own->cropAdjustment() : std::nullopt,
        own ? own->straightenAdjustment() : std::nullopt, own ? own->flipAdjustment() : std::nullopt);
}

std::vector<VersionDefinitionPtr> HasVersions::uneditedVersions(const MasterDefinition& master) {
    std::vector<VersionDefinitionPtr> found;
    for (const auto& version : versions(master).value_or(std::vector<VersionDefinitionPtr>{})) {
        auto stack = version->imageAdjustments();
        if (!stack || !(stack->hasDevelopAdjustments() || stack->isCropped() || stack->hasLocalCorrections() ||
                        stack->hasEnabledNativeAdjustments()))
            found.push_back(version);
    }
    return found;
}

std::vector<VersionDefinitionPtr> HasVersions::uncroppedVersions(const MasterDefinition& master) {
    std::vector<VersionDefinitionPtr> found;
    for (const auto& version : versions(master).value_or(std::vector<VersionDefinitionPtr>{})) {
        auto stack = version->imageAdjustments();
        if (!stack || !stack->isCropped())
            found.push_back(version);
    }
    return found;
}

} // namespace CatalogKit
