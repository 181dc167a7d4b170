/*
 * Turns an audited representation into an image. accurateColorPreview chooses between the preview
 * file and the pyramid bytes and settles the colour profile; when no profile applies, it passes
 * the file to decode, which works through a chain of decoders until one delivers. The
 * uneditedRawPreview functions take another route and use only the thumbnail embedded in a raw
 * master. A null image means that the route taken had nothing to give, so callers must test for
 * it.
 */
#include "CatalogKit/Utils/MetaUtilities.h"
#include "Core/BinaryData/BinaryData.h"
#include "Core/ColorProfiles/ColorProfileImages.h"
#include "Core/Geometry/GeometryHelpers.h"
#include "Core/ImageIO/ImageSource.h"
#include "MediaIO/HighRes/HighResImageFiles.h"
#include "MediaIO/HighRes/HighResService.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Log/Logger.h"
#include "TavikRawKit/LibRawHelper.h"

namespace MediaIO {
namespace {

namespace F = HighResFiles;
using T = AvailablePreviewType;

struct ColorHandling {
    // Empty means the pixels keep the colours they decode with; gamma is read only together with a
    // profile.
    std::optional<Core::CoreColorProfile> profile;
    std::optional<double> gamma; // none: the gamma step is skipped
};

// handling.profile must be set, as it is dereferenced without a test; both callers check it first.
// A failed conversion is turned from an exception into null, like the other failures here.
Core::CGImageRef withProfile(const Core::ImageSource& source, const ColorHandling& handling) {
    try {
        return Core::ImageUtilities::assignProfileIfDifferrent(source, *handling.profile, handling.gamma);
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool isPixelmatorDocument(const std::string& extension) {
    return extension == "pxd" || extension == "pxm" || extension == "photo" || extension == "pxd-sidecar";
}

Core::CGImageRef jpegImage(const std::optional<TavikRawKit::LibRawImage>& image) {
    if (!image)
        return nullptr;
    auto bytes = image->imageData();
    return bytes ? F::firstImage(*bytes) : nullptr;
}

// A layered document flattened by the image library's own loader.
Core::CGImageRef psdPreviewImage(const std::string& path) { return F::firstImage(path); }

std::string sizePair(double width, double height) {
    return "(" + std::to_string(width) + ", " + std::to_string(height) + ")";
}

} // namespace

Core::CGImageRef HighResService::embeddedThumbnailImage(TavikRawKit::LibRawHelper& helper) {
    return jpegImage(helper.thumbnail());
}

Core::CGImageRef HighResService::getImageFromPreviewWithAccurateColor(const AvailablePreviewQuality& q,
                                                                      const HighResRepresentation& r,
                                                                      std::optional<double> targetSize) const {
    return accurateColorPreview(q, r, targetSize, targetSize);
}

// targetSize decides whether a raw's embedded thumbnail is large enough, while decodeBound is
// passed to the image library when it decodes the file. Both matter only on the way through
// decode: the PSD, profile and pyramid branches ignore them, so the result can be larger than
// asked for.
Core::CGImageRef HighResService::accurateColorPreview(const AvailablePreviewQuality& q, const HighResRepresentation& r,
                                                      std::optional<double> targetSize,
                                                      std::optional<double> decodeBound) const {
    auto sourceType = r.resolvedSourceType();
    if (!sourceType)
        return nullptr;
    ColorHandling handling;
    if (q.colorProfile) {
        handling.profile = q.colorProfile;
    } else if (q.has(T::fullSizedPreview) || q.has(T::quilloPreview)) {
        // no profile
    } else if (*sourceType == Persistence::SourceType::Finder && r.editOrigin == Persistence::EditOriginSoftware::ON1 &&
               r.adjustmentStatus.rawValue != 0) {
        // Reached only for adjusted Finder photos edited in ON1 that have neither a recorded
        // profile nor a full-size or own preview. A profile from the audit always takes precedence
        // over this pair.
        handling.profile = Core::CoreColorProfile::ProPhoto();
        handling.gamma = 1.4;
    }

    bool usePyramid = !q.previewPath;
    if (q.previewPath) {
        const auto& path = *q.previewPath;
        // A PSD that renders is returned at once, without applying the profile. If it fails, it
        // goes on through the same branches as other files.
        if (F::lowercaseExtension(path) == "psd") {
            if (auto image = psdPreviewImage(path)) {
                logger_->debug("HighRes | PSDKit | Using PSD rendering of size {}",
                               Core::Geometry::shortDescription(image->size(), 0.001));
                return image;
            }
            logger_->error("HighRes | PSDKit | Failed to use PSD rendering for {}", path);
        }
        // Document types are not given to decode; the pyramid bytes, if the audit holds any, take
        // their place.
        if (!handling.profile) {
            if (F::isDocumentType(F::imageTypeOf(path)))
                usePyramid = true;
            else
                return decode(path, targetSize, decodeBound);
        } else {
            // With a profile to assign, the file is opened directly and none of decode's fallbacks
            // apply, so a file the image library cannot open gives null.
            if (!F::exists(path))
                return nullptr;
            auto source = Core::ImageSource::make(std::filesystem::path(path));
            return source ? withProfile(*source, handling) : nullptr;
        }
    }
    if (!usePyramid || !q.pyramidImage)
        return nullptr;
    auto source = Core::ImageSource::make(*q.pyramidImage);
    if (!source)
        return nullptr;
    return handling.profile ? withProfile(*source, handling) : source->image(0);
}

Core::CGImageRef HighResService::image(const std::string& path, std::optional<double> targetSize) const {
    return decode(path, targetSize, targetSize);
}

// The order of attempts depends on the file. Ordinary files and raws other than DNG go to the
// image library first and to LibRaw second; a DNG goes to LibRaw first. After that come the raw's
// embedded thumbnail and the largest JPEG found in the bytes. A failed attempt falls through to
// the next one.
Core::CGImageRef HighResService::decode(const std::string& path, std::optional<double> targetSize,
                                        std::optional<double> decodeBound) const {
    auto extension = F::lowercaseExtension(path);
    if (CatalogKit::isVideoFile(path) || isPixelmatorDocument(extension))
        return nullptr;

    std::unique_ptr<TavikRawKit::LibRawHelper> helper;
    bool rawByExtension = false;
    TavikRawKit::RawSize thumbnailSize;
    if (CatalogKit::ImageTypes::isRawFile(path)) {
        helper = TavikRawKit::LibRawHelper::make(path);
        rawByExtension = true;
        if (helper) {
            thumbnailSize = helper->thumbnailSize();
            // The thumbnail may fall short of the target by 3 percent: for a target of 2000, a
            // long side of 1950 is accepted and 1900 is not. Without a target this shortcut is
            // skipped and the full decode is tried.
            if (targetSize && *targetSize * 0.97 <= std::max(thumbnailSize.width, thumbnailSize.height))
                if (auto thumbnail = embeddedThumbnailImage(*helper))
                    return thumbnail;
        }
    }

    bool isDng = CatalogKit::MetaUtilities::isDNG(extension);
    std::optional<Core::ImageSource> source;
    if (F::exists(path))
        source = Core::ImageSource::make(std::filesystem::path(path));
    if (!isDng && source)
        if (auto decoded = F::firstImage(path, decodeBound))
            return decoded;

    // LibRaw also gets a try at files whose extension does not mark them as raw. For the others
    // the helper was already made above, and a null one is not made again.
    if (!rawByExtension && F::exists(path))
        helper = TavikRawKit::LibRawHelper::make(path);

    if (helper) {
        if (auto decoded = jpegImage(helper->rawImage()))
            return decoded;
    } else if (isDng && source) {
        if (auto decoded = F::firstImage(path, decodeBound))
            return decoded;
    }
    if (isDng && source)
        if (auto decoded = F::firstImage(path, decodeBound))
            return decoded;

    // Here the thumbnail is taken whatever its size, even if it was too small for the shortcut
    // above, since a small image is better than none.
    if (rawByExtension && helper)
        if (auto thumbnail = embeddedThumbnailImage(*helper)) {
            logger_->warning("HighRes | Cannot compute a preview from the raw at path: {} but can fallback on thumnail "
                             "of size {}",
                             path, sizePair(thumbnailSize.width, thumbnailSize.height));
            return thumbnail;
        }

    // This last attempt reads the whole file into memory to search it for JPEG data, so it comes
    // after the cheaper ones.
    if (!F::isDocumentType(F::imageTypeOf(path)))
        if (auto bytes = F::readFile(path))
            if (auto jpeg = Core::BinaryData::largestEmbeddedJPEG(*bytes))
                if (auto decoded = F::firstImage(*jpeg)) {
                    logger_->warning("HighRes | Cannot compute a preview from the raw at path: {} but can fallback "
                                     "on embedeed JPG of size {}",
                                     path, sizePair(double(decoded->width()), double(decoded->height())));
                    return decoded;
                }

    logger_->error("HighRes | Failed to compute a preview for the following file at path: {}", path);
    return nullptr;
}

namespace {

// All parts of the master's path must be known and the file must exist with a raw extension;
// otherwise null, which the callers take as no preview.
std::unique_ptr<TavikRawKit::LibRawHelper> masterRawHelper(const HighResRepresentation& r) {
    if (!r.volumeUrl || !r.masterFolderRelativePath || !r.masterPath)
        return nullptr;
    auto master = r.fullMasterPathUrl();
    if (!master)
        return nullptr;
    auto path = master->string();
    if (!CatalogKit::ImageTypes::isRawFile(path) || !F::exists(path))
        return nullptr;
    return TavikRawKit::LibRawHelper::make(path);
}

// An embedded preview is wanted only if it is at least as large as the own thumbnail, or 1024 when
// that size is unknown.
std::int64_t wantedSide(const AvailablePreviewQuality& q) { return q.quilloPreviewDimension.value_or(1024); }

} // namespace

Core::CGImageRef uneditedRawPreview(const HighResRepresentation& r, std::int64_t minimumLongDimension) {
    auto helper = masterRawHelper(r);
    if (!helper)
        return nullptr;
    auto size = helper->thumbnailSize();
    // The size is compared before decoding: with a minimum of 1024, a thumbnail of 1620 by 1080
    // goes on and one of 160 by 120 is turned down.
    if (std::max(size.width, size.height) < double(minimumLongDimension))
        return nullptr;
    auto image = HighResService::embeddedThumbnailImage(*helper);
    // Only orientations 1 to 8 are applied, and the check comes before the narrowing cast to int.
    // If turning fails, the image is returned unturned.
    if (image && r.masterOrientation && *r.masterOrientation >= 1 && *r.masterOrientation <= 8)
        if (auto turned = image->byFixingOrientation(static_cast<int>(*r.masterOrientation)))
            return turned;
    return image;
}

Core::CGImageRef uneditedRawPreview(const HighResRepresentation& r, const AvailablePreviewQuality& q) {
    if (q.phAssetIdentifier || !q.has(T::originalMasterNotAjusted))
        return nullptr;
    return uneditedRawPreview(r, wantedSide(q));
}

// Applies the same conditions and the same size limit as the overload above without decoding
// pixels, so a change to one must be made in both. True does not promise an image, since the
// thumbnail may still fail to decode.
bool hasUneditedRawPreview(const HighResRepresentation& r, const AvailablePreviewQuality& q) {
    if (q.phAssetIdentifier || !q.has(T::originalMasterNotAjusted))
        return false;
    auto helper = masterRawHelper(r);
    if (!helper)
        return false;
    auto size = helper->thumbnailSize();
    return double(wantedSide(q)) <= std::max(size.width, size.height);
}

} // namespace MediaIO
