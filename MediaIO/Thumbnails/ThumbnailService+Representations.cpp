// Thumbnails of a representation: one size from the best input, and all
// sizes chained down from the largest.

#include <algorithm>
#include <chrono>
#include <random>

#include "CatalogKit/Catalogs/ThumbnailHelper.h"
#include "CatalogKit/Utils/ImageType.h"
#include "Core/ColorProfiles/ColorProfileImages.h"
#include "Core/BinaryData/BinaryData.h"
#include "Core/Geometry/GeometryHelpers.h"
#include "MediaIO/HighRes/HighResImageFiles.h"
#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/RepresentationPreviews.h"
#include "MediaIO/RotationHelper.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "Persistence/Models/App/Representation/PathDetails.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"
#include "Platform/Log/Logger.h"

namespace MediaIO {

namespace fs = std::filesystem;
using CatalogKit::PreviewQuality;
using CatalogKit::ThumbnailHelperError;
using CatalogKit::VersionPreview;
using CatalogKit::VersionThumbnail;
using Fidelity = VersionThumbnail::Fidelity;
using Origin = VersionThumbnail::Origin;
using Persistence::EditOriginSoftware;
using Persistence::SourceType;
using Persistence::ThumbnailComputationStatusSet;

namespace {

std::optional<int> cgOrientation(const Persistence::Representation& representation) {
    if (auto orientation = representation.imageOrientation())
        return int(*orientation);
    return std::nullopt;
}

// An error during the check counts as "missing" rather than being thrown.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The generator is shared between calls and its state changes with each draw, so the lock must
// cover the draw itself. The result lies in [0, 1).
double randomGrey() {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

// Gives "Optional(7)" for 7 and "nil" for no value, so an absent id stays distinct from 0.
std::string optionalText(const std::optional<std::int64_t>& value) {
    return value ? "Optional(" + std::to_string(*value) + ")" : std::string("nil");
}

} // namespace

// Tries five kinds of input in order and returns the first usable result. Failures of the fast raw
// extraction are swallowed so that the next input gets its turn, but exceptions from calls outside
// the try blocks, such as thumbnail(), reach the caller. Steps 5 and the final throw are reached
// only without a master URL, because step 4 returns or throws once it has one.
VersionThumbnail ThumbnailService::createThumbnail(SourceType forSourceType,
                                                   const Persistence::Representation& representation,
                                                   const Persistence::PathDetails& masterPathDetails,
                                                   ThumbnailFallbackStrategies fallbackStrategy,
                                                   Core::ThumbnailsSize ofSize, ResizeMethod method) const {
    const double P = Core::ThumbnailsSizes::rawValue(ofSize);
    const auto masterURL = masterPathDetails.url();
    auto log = logger();

    // 1. A raw master of a folder source, unless an outside editor rendered it.
    const bool fileBased = forSourceType == SourceType::Finder || forSourceType == SourceType::GooglePhotos ||
                           forSourceType == SourceType::iMovie;
    const auto& editor = representation.editOrigin;
    const bool rendered = editor == EditOriginSoftware::DXOPhotoLab || editor == EditOriginSoftware::ON1 ||
                          editor == EditOriginSoftware::Nitro;
    if (fileBased && !rendered) {
        // Without a master URL the full-size preview path stands in, and it is used here only if
        // it names a raw file itself.
        std::optional<std::string> path = masterURL ? std::optional<std::string>(masterURL->string())
                                                    : representation.fullSizePreviewPath;
        if (path && CatalogKit::ImageTypes::isRawFile(*path)) {
            try {
                if (auto found = fastEmbeddedRAWThumbnailOrFailbackToFullMaster(*path, ofSize, ofSize,
                                                                                 cgOrientation(representation),
                                                                                 std::nullopt))
                    return *found;
            } catch (const std::exception&) {
                // The catalog's previews come next.
            }
        }
    }

    // 2. The wanted catalog preview.
    if (auto wanted = preview(representation, CatalogKit::ThumbnailHelper::quality(ofSize))) {
        // O is derived from this preview and shared by the four ways of reading it below. Step 3
        // computes its own value for its candidate, since the result depends on which preview is
        // shown.
        auto O = RotationHelper::computeCGOrientationFor(*wanted, masterPathDetails, representation, forSourceType);
        const Origin origin = Origin::preview(wanted->quality);
        // JPEG bytes held in the preview come first and return at once. Data of another type is
        // not decoded here; the path or getImage has to supply the picture.
        if (wanted->data && wanted->dataType == CatalogKit::PreviewDataType::jpegData)
            return thumbnail(*wanted->data, O, ofSize, method, Fidelity::high, origin, wanted->_profile);
        if (wanted->path && CatalogKit::ImageTypes::isRawFile(*wanted->path)) {
            try {
                if (auto found =
                        fastEmbeddedRAWThumbnailOrFailbackToFullMaster(*wanted->path, ofSize, ofSize, O, wanted->_profile))
                    return *found;
            } catch (const std::exception&) {
                // The preview's own image comes next.
            }
        }
        if (auto image = getImage(*wanted)) {
            // If assigning the profile throws, image still holds the uncorrected picture, and that
            // one is scaled and returned. A failed correction therefore costs colour accuracy, not
            // the thumbnail.
            if (auto correction = previewProfileCorrection(representation, forSourceType)) {
                try {
                    image = Core::ImageUtilities::assignProfile(image, correction->first, correction->second);
                } catch (const std::exception&) {
                    log->error("Can't apply profile to preview when computing thumbnail for {}",
                               representation.internalUuid);
                }
            }
            return VersionThumbnail(image->resized(P, method, O), Fidelity::high, origin);
        }
        // Reached when getImage gave nothing. The file is handed to the path-based reader as a
        // last attempt before other previews are considered.
        if (wanted->path && fileExists(*wanted->path))
            return thumbnail(*wanted->path, O, ofSize, method, Fidelity::high, origin);
        log->info("Target size preview not found. Will fallback on smaller previews");
    }

    // 3. Any available preview, best first, never enlarged.
    auto available = RepresentationPreviews::availablePreviews(representation);
    // The first candidate that yields an image ends the search; those that yield none are passed
    // over without a log entry.
    for (auto it = available.rbegin(); it != available.rend(); ++it) {
        const auto& candidate = it->second;
        auto image = getImage(candidate);
        if (!image)
            continue;
        auto O = RotationHelper::computeCGOrientationFor(candidate, masterPathDetails, representation, forSourceType);
        auto scaled = image->resized(P, method, O);
        // With P = 1024, an image that comes out at 800 is marked highButSmaller. createThumbnails
        // then records a failed status for the size but still outputs the picture.
        return VersionThumbnail(scaled, scaled->maxDimension() < P ? Fidelity::highButSmaller : Fidelity::high,
                                Origin::preview(candidate.quality));
    }

    // 4. The master file.
    if (masterURL) {
        const auto path = masterURL->string();
        try {
            // Unlike in steps 1 and 2, the path is not tested for being a raw file first. When
            // nothing is found or the call throws, the plain decode below takes over, and its
            // uneditedOriginal mark leads createThumbnails to record low fidelity.
            if (auto found = fastEmbeddedRAWThumbnailOrFailbackToFullMaster(path, ofSize, ofSize,
                                                                             cgOrientation(representation),
                                                                             std::nullopt))
                return *found;
        } catch (const std::exception&) {
            // A plain decode of the file follows.
        }
        // The strategy changes just the recorded origin: the same master file is decoded either
        // way.
        const Origin origin = fallbackStrategy == ThumbnailFallbackStrategies::useMasterFile
                                  ? Origin(Origin::Kind::master)
                                  : Origin(Origin::Kind::dngMasterPreview);
        return thumbnail(path, cgOrientation(representation), ofSize, method, Fidelity::uneditedOriginal, origin);
    }

    // 5. A placeholder, when asked for.
    if (config_->useSyntheticImagesForMissingAssets()) {
        log->debug("--> thumbnail for representation: using synthetic images");
        Core::CGImageRef picture;
        try {
            auto size = Core::Geometry::aspectFit(Core::CGSize{representation.pixelWidth, representation.pixelHeight}, P);
            // The label joins source id and external id, as in "Optional(12)-abc". The grey is
            // drawn anew on each call, so a representation does not keep its shade between runs.
            picture = Core::CGImage::placeholderImage(size,
                                                      optionalText(representation.sourceId) + "-" +
                                                          representation.externalId,
                                                      Core::CGColor::gray(randomGrey(), 1.0));
        } catch (const std::exception&) {
            picture = nullptr;
        }
        // Fidelity::unknown makes createThumbnails record a failed status, so a placeholder is
        // output yet still flagged as not being the real picture.
        if (picture)
            return VersionThumbnail(picture, Fidelity::unknown, Origin::Kind::file);
        log->error("Failed to create a synthetic image for representation {}", optionalText(representation.id));
    }
    throw ThumbnailHelperError(ThumbnailHelperError::Code::failedToBuildAnything);
}

// Only the largest size goes through createThumbnail; the others are resized from the result
// before them, which avoids decoding the source again for each size. If the largest fails, the run
// ends with one failed status and no outputs. An entry in failures does not imply a missing
// output, because pictures of lower fidelity appear in both lists.
ThumbnailResults ThumbnailService::createThumbnails(SourceType forSourceType,
                                                    const Persistence::Representation& forRepresentation,
                                                    const std::optional<Persistence::PathDetails>& masterPathDetails,
                                                    ThumbnailFallbackStrategies fallbackStrategy,
                                                    std::vector<Core::ThumbnailsSize> thumbnailSizes,
                                                    ResizeMethod resizeMethod) const {
    ThumbnailResults results;
    // The chain relies on descending order: front() must be the largest, and later steps shrink
    // what came before. Sizes 256, 1024, 512 become 1024, 512, 256.
    std::stable_sort(thumbnailSizes.begin(), thumbnailSizes.end(),
                     [](auto a, auto b) { return Core::ThumbnailsSizes::rawValue(b) < Core::ThumbnailsSizes::rawValue(a); });
    if (thumbnailSizes.empty())
        return results;
    auto log = logger();
    log->debug("--> create and write representation thumbnails at all sizes");
    const auto largestSize = thumbnailSizes.front();

    std::optional<VersionThumbnail> largest;
    try {
        // Missing path details take the same route as a failed decode: the exception is caught
        // just below, so the caller receives a status instead.
        if (!masterPathDetails)
            throw Errors::cannotCreateThumbnail(forRepresentation.id);
        largest = createThumbnail(forSourceType, forRepresentation, *masterPathDetails, fallbackStrategy, largestSize,
                                  ResizeMethod::fastest);
    } catch (const std::exception& error) {
        log->error("{}", error.what());
        results.failures.push_back(ThumbnailComputationStatusSet::createFailedStatus(largestSize));
        return results;
    }

    // Fidelity::high adds nothing, uneditedOriginal adds a status that carries no size, and the
    // remaining values add a failed status for the given size.
    auto recordFidelity = [&results](Fidelity fidelity, Core::ThumbnailsSize size) {
        if (fidelity == Fidelity::uneditedOriginal)
            results.failures.push_back(ThumbnailComputationStatusSet::lowFidelityStatus());
        else if (fidelity != Fidelity::high)
            results.failures.push_back(ThumbnailComputationStatusSet::createFailedStatus(size));
    };
    recordFidelity(largest->fidelity, largestSize);

    const bool capturesCrop = forSourceType == SourceType::CaptureOne || forSourceType == SourceType::CaptureOneSession;
    // For other source types crop stays empty, which also switches off the upscaling and the
    // masking below.
    const auto crop = capturesCrop ? forRepresentation.cropRectangle() : std::nullopt;
    if (crop)
        largest->upscale(1024);

    std::optional<VersionThumbnail> previous;
    for (auto size : thumbnailSizes) {
        std::optional<VersionThumbnail> made;
        try {
            if (!previous) {
                auto image = largest->image();
                // An image no larger than the size is taken as it is rather than enlarged: 800
                // pixels stay 800 for a size of 1024.
                made = image && image->maxDimension() > Core::ThumbnailsSizes::rawValue(size)
                           ? resized(*largest, size, ResizeMethod::fastest)
                           : *largest;
            } else {
                made = resized(*previous, size, resizeMethod);
            }
        } catch (const std::exception& error) {
            log->error("Unexpected thumbnail resizing error: {}", error.what());
            results.failures.push_back(ThumbnailComputationStatusSet::createFailedStatus(size));
            continue;
        }
        // Assigned only after success. If 512 fails after 1024 worked, 256 is resized from 1024;
        // if the first size fails, previous is still empty and the next one starts from largest
        // again.
        previous = std::move(made);
        if (crop) {
            auto image = previous->image();
            // One hundredth of the height, but at least 3: a height of 1024 gives 10.24, while 200
            // gives 3 instead of 2.
            const double lineWidth = std::max(3.0, double(image->height()) / 100.0);
            previous->masked(Core::CGRect{{crop->x, crop->y}, {crop->width, crop->height}},
                             Core::CGColor::gray(0, 0.5), Core::CGColor::rgb(1, 0.58, 0, 0.9), lineWidth);
        }
        results.outputs.emplace_back(*previous, size);
        // The status follows the fidelity of largest, the common source, since resizing cannot win
        // back quality that was lacking there.
        recordFidelity(largest->fidelity, size);
    }
    return results;
}

} // namespace MediaIO

namespace MediaIO {

namespace {

// isFullSizePreview feeds the orientation rule and does not select the file. The result is null
// when no image can be read from the path.
Core::CGImageRef orientedFile(const std::string& path, bool isFullSizePreview,
                              const Persistence::Representation& representation,
                              const std::optional<fs::path>& masterURL, SourceType sourceType) {
    auto orientation = RotationHelper().computeCGOrientationFor(isFullSizePreview, path, representation.rotation,
                                                                representation.orientation, masterURL,
                                                                representation.editOrigin, sourceType);
    auto image = HighResFiles::firstImage(path);
    return image ? image->byFixingOrientation(orientation) : nullptr;
}

bool existingFile(const std::optional<std::string>& path) { return path && HighResFiles::exists(*path); }

} // namespace

// Brings the stored preview in line with the representation's best existing input. The picture is
// chosen and colour-corrected first, then compared with what is stored, and the file is written,
// left alone or removed accordingly. Nothing happens when there is no location for it.
void ThumbnailService::createHighResPreview(std::optional<std::int64_t> forSourceId, SourceType with,
                                            const Persistence::Representation& fromRepresentation,
                                            const Persistence::PathDetails& masterPathDetails,
                                            Core::ThumbnailsSize maxExistingThumbnail) const {
    const auto& representation = fromRepresentation;
    auto url = highResPreviewURL(forSourceId, representation.internalUuid);
    if (!url)
        return;
    auto log = logger();
    const auto masterURL = masterPathDetails.url();

    Core::CGImageRef picture;
    try {
        // The first file that exists settles the choice. If it then fails to decode, picture stays
        // null and the later inputs are not tried.
        if (existingFile(representation.fullSizePreviewPath)) {
            picture = orientedFile(*representation.fullSizePreviewPath, true, representation, masterURL, with);
        } else if (existingFile(representation.previewPath)) {
            picture = orientedFile(*representation.previewPath, false, representation, masterURL, with);
        } else if (existingFile(representation.pyramidPreviewPath)) {
            // The picture is the largest JPEG embedded in the file's bytes. Unlike the other
            // inputs it does not pass through orientedFile, and its colour profile is looked up
            // from the representation.
            if (auto bytes = HighResFiles::readFile(*representation.pyramidPreviewPath))
                if (auto jpeg = Core::BinaryData::largestEmbeddedJPEG(*bytes))
                    picture = HighResFiles::firstImage(*jpeg);
            if (picture)
                if (auto profile = Core::CoreColorProfile::profile(representation.pyramidColorProfile, std::nullopt)) {
                    try {
                        picture = Core::ImageUtilities::assignProfile(picture, *profile, std::nullopt);
                    } catch (const std::exception&) {
                        // The picture keeps its own profile.
                    }
                }
        } else if (representation.adjustmentStatus.rawValue == 0 && masterURL && HighResFiles::exists(masterURL->string())) {
            // The master is used only when the adjustment status is 0, and it counts as a
            // full-size preview for the orientation rule.
            picture = orientedFile(masterURL->string(), true, representation, masterURL, with);
        }
    } catch (const std::exception&) {
        picture = nullptr;
    }

    std::error_code ec;
    // symlink_status looks at the entry itself, so a dangling link counts as existing, whereas
    // last_write_time follows the link and then gives no date. Such an entry cannot pass the
    // up-to-date test, yet it can still be replaced or removed below.
    const bool exists = fs::exists(fs::symlink_status(*url, ec));
    std::optional<fs::file_time_type> modified;
    if (auto date = fs::last_write_time(*url, ec); !ec)
        modified = date;
    auto existingSize = exists ? HighResFiles::pixelSize(url->string()) : std::nullopt;

    // Placed after the choice of input so that it covers whichever one supplied the picture.
    if (picture)
        if (auto correction = previewProfileCorrection(representation, with)) {
            try {
                picture = Core::ImageUtilities::assignProfile(picture, correction->first, correction->second);
            } catch (const std::exception&) {
                // The uncorrected picture is used.
            }
        }
    // Without a usable input a stored preview stays in place; its removal further down requires a
    // decoded picture.
    if (!picture)
        return;

    if (exists && existingSize && modified && representation.lastEditedDate) {
        // Compared as Dates: the file clock cannot hold every edit date.
        const auto modifiedDate =
            std::chrono::floor<Platform::Date::duration>(fs::file_time_type::clock::to_sys(*modified));
        // Both conditions must hold to skip the work. With 4000 × 3000 stored and no later edit, a
        // 4000-pixel picture is skipped and a 6000-pixel one goes on. The file time was rounded
        // down, so rounding cannot make the file look newer than it is.
        if (*representation.lastEditedDate <= modifiedDate &&
            picture->maxDimension() <= std::max(existingSize->width, existingSize->height)) {
            log->debug("[Create preview] no need to update {}", representation.internalUuid);
            return;
        }
    }

    // The comparison is strict: for a raw value of 2048, a picture of 2049 pixels is written,
    // while one of 2048 takes the removal path below.
    if (picture->maxDimension() > Core::ThumbnailsSizes::rawValue(maxExistingThumbnail)) {
        // Written beside the old file and renamed over it: a failed write keeps the old preview.
        fs::create_directories(url->parent_path(), ec);
        // The clamp keeps the configured quality within 0 to 1, so 1.3 is passed as 1.0. A false
        // result is logged and not thrown, so the caller does not learn of it.
        if (picture->writeImage(*url, "public.heic", true,
                                std::clamp(config_->thumbnailCompressionQuality(), 0.0, 1.0), true))
            log->debug("[Create preview] for representation {}", representation.internalUuid);
        else
            log->warning("[Create preview] can't create Highres preview for {}", representation.internalUuid);
        return;
    }
    // The largest thumbnail covers this picture: no preview is kept.
    if (exists) {
        fs::remove(*url, ec);
        if (ec)
            log->error("[Create preview] can't remove Highres preview for {}", representation.internalUuid);
    }
}

} // namespace MediaIO
