/*
 * Chooses the orientation for a preview in layers: the source type gives a base answer, then rules
 * for the editing software and for full-size previews may replace it, so the order of the checks
 * matters. Two overloads only unpack a catalog preview or a high-resolution record and pass the
 * values to the long overload. An empty result means that no orientation is applied. A separate
 * function picks a colour profile and gamma under its own conditions.
 */
#include "MediaIO/RotationHelper.h"

#include "CatalogKit/Catalogs/VersionPreviews.h"
#include "MediaIO/HighRes/HighResRepresentation.h"
#include "MediaIO/MediaIOLogger.h"
#include "Persistence/Models/App/Representation/PathDetails.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"
#include "Platform/Log/Logger.h"

namespace MediaIO {

using Persistence::EditOriginSoftware;
using Persistence::SourceType;

namespace {

// combined joins the user's rotation with EXIF mirroring, exif passes the master's value through,
// and upright gives 1.
enum class Category { combined, exif, upright };

Category category(SourceType type) {
    switch (type) {
    case SourceType::Lightroom:
    case SourceType::Finder:
        return Category::combined;
    case SourceType::iViewMedia:
    case SourceType::MediaPro:
        return Category::exif;
    // A source type not listed above, including one added later, is treated as upright.
    default:
        return Category::upright;
    }
}

// In EXIF, 2, 4, 5 and 7 are the mirrored orientations, while 1, 3, 6 and 8 are plain rotations. A
// missing value is not mirrored.
bool isMirrored(std::optional<std::int64_t> exif) { return exif && (*exif == 2 || *exif == 4 || *exif == 5 || *exif == 7); }

} // namespace

RotationHelper::RotationHelper() : logger_(mediaIOLogger()) {}

// Takes only the mirroring from EXIF and drops its rotation: rotation 90 with EXIF 6 gives 6,
// rotation 90 with EXIF 2 gives 5, and rotation 0 with EXIF 6 gives 1. Rotations other than 90,
// 180 and 270, such as -90 or 360, count as none.
int RotationHelper::combined(std::int64_t userRotation, std::optional<std::int64_t> exifOrientation) {
    const bool mirrored = isMirrored(exifOrientation);
    switch (userRotation) {
    case 90:
        return mirrored ? 5 : 6;
    case 180:
        return mirrored ? 4 : 3;
    case 270:
        return mirrored ? 7 : 8;
    default:
        return mirrored ? 2 : 1;
    }
}

std::optional<int> RotationHelper::computeCGOrientationFor(bool isFullSizePreview,
                                                           const std::optional<std::string>& previewPath,
                                                           std::optional<std::int64_t> representationUserRotation,
                                                           std::optional<std::int64_t> masterExifOrientation,
                                                           const std::optional<std::filesystem::path>& masterAbsoluteUrl,
                                                           std::optional<EditOriginSoftware> editOrigin,
                                                           SourceType sourceType) const {
    // A missing orientation reads as 1 and is valid, whereas a stored 0 or 9 is invalid and leaves
    // the exif category without a result.
    const std::int64_t exif = masterExifOrientation.value_or(1);
    const bool validExif = exif >= 1 && exif <= 8;
    const std::int64_t rotation = representationUserRotation.value_or(0);

    std::optional<int> result;
    switch (category(sourceType)) {
    case Category::upright:
        result = 1;
        break;
    case Category::exif:
        if (validExif)
            result = int(exif);
        break;
    case Category::combined:
        // Needs no range check, because an out-of-range EXIF value simply counts as not mirrored.
        result = combined(rotation, exif);
        break;
    }
    if (sourceType == SourceType::Finder &&
        (editOrigin == EditOriginSoftware::ON1 || editOrigin == EditOriginSoftware::Nitro))
        result = 1;
    if (isFullSizePreview) {
        // Returns before the rules below and before the log line, so nothing later can replace
        // this 1.
        if (sourceType == SourceType::LightroomCloud)
            return 1;
        if (editOrigin == EditOriginSoftware::DXOPhotoLab)
            result = 1;
        // Comes last so that it wins over the 1 set above: when the preview is the master file
        // itself, rotation 90 with EXIF 1 gives 6 whatever the source type's category. The paths
        // are compared as plain strings, so two spellings of one file do not match.
        if (previewPath && masterAbsoluteUrl && masterAbsoluteUrl->string() == *previewPath)
            result = combined(rotation, exif);
    }
    // The logger can be null when it was passed to the constructor.
    if (logger_)
        logger_->debug("[RotationHelper] Rotation for preview (fullsize:{}) pPath:{} masterAbsoluteUrl:{} | {}",
                       isFullSizePreview ? "yes" : "no", previewPath.value_or(""),
                       masterAbsoluteUrl ? masterAbsoluteUrl->string() : std::string(),
                       result ? std::to_string(*result) : std::string("nil"));
    return result;
}

std::optional<int> RotationHelper::computeCGOrientationFor(const CatalogKit::VersionPreview& preview,
                                                           const Persistence::PathDetails& masterPathDetails,
                                                           const Persistence::Representation& representation,
                                                           SourceType sourceType) {
    // Builds a temporary helper with the module's logger for this one call; the representation's
    // own orientation serves as the master's EXIF value.
    return RotationHelper().computeCGOrientationFor(preview.quality == CatalogKit::PreviewQuality::fullSize,
                                                    preview.path, representation.rotation, representation.orientation,
                                                    masterPathDetails.url(), representation.editOrigin, sourceType);
}

std::optional<int> RotationHelper::computeCGOrientationFor(const HighResRepresentation& representation,
                                                           bool isFullSizePreview,
                                                           const std::optional<std::string>& previewPath) const {
    if (!representation.sourceType)
        return std::nullopt;
    auto type = Persistence::SourceTypes::fromRawValue(*representation.sourceType);
    if (!type)
        return std::nullopt;
    return computeCGOrientationFor(isFullSizePreview, previewPath, representation.rotation,
                                   representation.masterOrientation, representation.fullMasterPathUrl(),
                                   representation.editOrigin, *type);
}

// All three conditions must hold. The adjustment mask only has to be non-zero, so a geometry
// change alone is enough.
std::optional<std::pair<Core::CoreColorProfile, std::optional<double>>>
previewProfileCorrection(const Persistence::Representation& representation, SourceType sourceType) {
    if (sourceType == SourceType::Finder && representation.editOrigin == EditOriginSoftware::ON1 &&
        representation.adjustmentStatus.rawValue != 0)
        return std::pair{Core::CoreColorProfile::ProPhoto(), std::optional<double>(1.4)};
    return std::nullopt;
}

} // namespace MediaIO
