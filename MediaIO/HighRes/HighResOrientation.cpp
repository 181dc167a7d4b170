/*
 * Wraps a RotationHelper in the callable that HighResService asks for a preview's orientation,
 * passing it the representation's rotation, master and edit fields.
 */
#include "MediaIO/HighRes/HighResService.h"
#include "MediaIO/RotationHelper.h"

namespace MediaIO {

HighResService::PreviewOrientationRule HighResService::rotationHelperRule(std::shared_ptr<Platform::Logger> logger) {
    return [helper = RotationHelper(std::move(logger))](const HighResRepresentation& r, bool isFullSizePreview,
                                                        const std::optional<std::string>& previewPath) {
        auto sourceType = r.resolvedSourceType();
        // Without a usable source type there is no orientation, and the caller decides what to do
        // then.
        if (!sourceType)
            return std::optional<int>();
        return helper.computeCGOrientationFor(isFullSizePreview, previewPath, r.rotation, r.masterOrientation,
                                              r.fullMasterPathUrl(), r.editOrigin, *sourceType);
    };
}

} // namespace MediaIO
