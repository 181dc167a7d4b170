// Fast thumbnails of masters and their fallbacks.

#include <algorithm>
#include <cctype>
#include <random>
#include <system_error>

#include "CatalogKit/Catalogs/FastThumbnails.h"
#include "CatalogKit/Catalogs/ThumbnailHelper.h"
#include "CatalogKit/Utils/ImageType.h"
#include "CatalogKit/Utils/TavikEIPReader.h"
#include "Core/ColorProfiles/ColorProfileImages.h"
#include "Core/Geometry/GeometryHelpers.h"
#include "Core/ImageIO/ImageSource.h"
#include "MediaIO/HighRes/HighResService.h"
#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/RepresentationPreviews.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "Persistence/Models/App/Master/MasterDetails.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"
#include "Platform/Log/Logger.h"
#include "TavikRawKit/LibRawHelper.h"

namespace MediaIO {

namespace fs = std::filesystem;
using CatalogKit::PreviewQuality;
using CatalogKit::ThumbnailHelperError;
using CatalogKit::VersionPreview;
using CatalogKit::VersionThumbnail;
using Fidelity = VersionThumbnail::Fidelity;
using Origin = VersionThumbnail::Origin;
using Persistence::SourceType;

namespace {

// Gives a plain number for lower bounds and sizes that need a value; the overload below keeps a
// missing size empty, which stands for no upper bound.
double pixels(std::optional<Core::ThumbnailsSize> size, double fallback) {
    return size ? Core::ThumbnailsSizes::rawValue(*size) : fallback;
}

std::optional<double> pixels(std::optional<Core::ThumbnailsSize> size) {
    if (!size)
        return std::nullopt;
    return Core::ThumbnailsSizes::rawValue(*size);
}

// Without a minimum the lookup asks for miniSize.
PreviewQuality wantedQuality(std::optional<Core::ThumbnailsSize> minimumSize) {
    return minimumSize ? CatalogKit::ThumbnailHelper::quality(*minimumSize) : PreviewQuality::miniSize;
}

// Drops the leading dot, so "a/IMG.DNG" gives "dng" and a name without an extension gives an empty
// string.
std::string lowerExtension(const std::string& path) {
    auto extension = fs::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// TIFF files are sent the same way as raw files, through the embedded preview first.
bool isRawOrTIFF(const std::string& path) {
    auto extension = lowerExtension(path);
    return CatalogKit::ImageTypes::isRawFile(path) || extension == "tiff" || extension == "tif";
}

// A path that cannot be queried counts as missing instead of throwing.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// A stored value outside 1 to 8 is treated as absent, so no invalid orientation reaches the image
// code.
std::optional<int> exifOrientation(const Persistence::Master& master) {
    if (master.orientation && *master.orientation >= 1 && *master.orientation <= 8)
        return int(*master.orientation);
    return std::nullopt;
}

// A valid EXIF orientation wins outright; the user's rotation is read only without one. With no
// EXIF value, rotation 90 gives 6, and a rotation that is not listed gives 1.
int displayOrientation(const Persistence::Master& master) {
    if (auto exif = exifOrientation(master))
        return *exif;
    switch (master.rotation.value_or(0)) {
    case 90:
        return 6;
    case 180:
        return 3;
    case 270:
        return 8;
    default:
        return 1;
    }
}

std::optional<int> cgOrientation(const Persistence::Representation& representation) {
    if (auto orientation = representation.imageOrientation())
        return int(*orientation);
    return std::nullopt;
}

// Unknown is included, so a file whose type was not recognised may also take the relaxed size
// check in fastThumbnail.
bool isQuickLookType(CatalogKit::ImageType type) {
    using T = CatalogKit::ImageType;
    return type == T::AFPHOTO || type == T::AFDESIGN || type == T::AFPUB || type == T::VESPIRO || type == T::OMNI ||
           type == T::AF || type == T::Unknown;
}

// The substitute is used only for a missing path; a path ending in a slash has an empty file name
// and gives an empty string.
std::string lastComponent(const std::optional<std::string>& path, const std::string& absent) {
    return path ? fs::path(*path).filename().string() : absent;
}

// Scales down (never up) to `maximum` with the fastest method.
Core::CGImageRef boundedBy(const Core::CGImageRef& image, std::optional<double> maximum) {
    // The image must not be null, since it is dereferenced here. One already within the bound is
    // returned as it is, so a 400 pixel image with a maximum of 512 is left alone.
    if (!maximum || image->maxDimension() <= *maximum)
        return image;
    return image->resized(*maximum, ResizeMethod::fastest, std::optional<int>());
}

double randomGrey() {
    // The generator is shared by all threads and changes with each draw, which is why the mutex
    // guards it. It is seeded once, on first use.
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

} // namespace

// MARK: Image steps

VersionThumbnail ThumbnailService::thumbnail(const Platform::Data& forData, std::optional<int> orientation,
                                             Core::ThumbnailsSize size, ResizeMethod method, Fidelity fidelity,
                                             Origin origin,
                                             const std::optional<Core::CoreColorProfile>& colorProfile) const {
    return thumbnailHelper_->thumbnail(forData, orientation, size, method, fidelity, origin, colorProfile);
}

VersionThumbnail ThumbnailService::thumbnail(const std::string& forPath, std::optional<int> orientation,
                                             Core::ThumbnailsSize size, ResizeMethod method, Fidelity fidelity,
                                             Origin origin) const {
    return thumbnailHelper_->thumbnail(forPath, orientation, size, method, fidelity, origin);
}

// Turns a decoding exception into null, so callers can go on to the next source with a simple
// test.
Core::CGImageRef ThumbnailService::getImage(const VersionPreview& from) const {
    try {
        return from.image();
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::optional<VersionThumbnail> ThumbnailService::fastThumbnail(const std::string& fromPath, double minimumLongDimension,
                                                                std::optional<double> maximumLongDimension,
                                                                std::optional<int> orientation) const {
    return CatalogKit::fastThumbnail(fromPath, minimumLongDimension, maximumLongDimension, orientation);
}

std::optional<VersionThumbnail> ThumbnailService::fastThumbnail(const Core::CGImageRef& fromImage,
                                                                double minimumLongDimension,
                                                                std::optional<double> maximumLongDimension,
                                                                std::optional<int> orientation) const {
    // A null image ends here and is not passed on to the kit.
    if (!fromImage)
        return std::nullopt;
    return CatalogKit::fastThumbnail(fromImage, minimumLongDimension, maximumLongDimension, orientation);
}

std::optional<VersionThumbnail> ThumbnailService::fastThumbnail(const VersionPreview& fromPreview,
                                                                double minimumLongDimension,
                                                                std::optional<double> maximumLongDimension) const {
    return CatalogKit::fastThumbnail(&fromPreview, minimumLongDimension, maximumLongDimension);
}

// The target side is handed to whichever decoder is used. On the path without the service, an
// unreadable file and a failed decode both come back as null.
Core::CGImageRef ThumbnailService::masterImage(const std::string& path, double targetSize) const {
    if (highResService_)
        return highResService_->image(path, targetSize);
    // Without the service: shrink-on-load at the target side, so the full image is never held.
    auto source = Core::ImageSource::make(fs::path(path));
    if (!source)
        return nullptr;
    Core::ImageSource::ImageOptions options;
    options.createThumbnailFromImageAlways = true;
    options.shouldCache = false;
    options.thumbnailMaxPixelSize = targetSize;
    try {
        return source->thumbnail(0, options);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// MARK: Fast chain

std::optional<VersionThumbnail> ThumbnailService::fastPreview(const Persistence::MasterDetails& fromMasterDetails,
                                                              std::optional<Core::ThumbnailsSize> minimumSize,
                                                              std::optional<Core::ThumbnailsSize> maximumSize) const {
    const auto& master = fromMasterDetails.master;
    // Without a requested minimum, 16 pixels on the long side is the least that is accepted.
    const double minimum = pixels(minimumSize, 16);
    // The first file that is long enough wins: with a minimum of 300, a 200 pixel mini thumbnail
    // is passed over, a 400 pixel thumbnail is taken, and the preview is not opened.
    for (const auto& candidate : {master.miniThumbnailPath, master.thumbnailPath, master.previewPath}) {
        // Raw files are left to the later steps, with DNG as the exception. Missing paths and
        // missing files just move the search along.
        if (!candidate || (CatalogKit::ImageTypes::isRawFile(*candidate) && lowerExtension(*candidate) != "dng") ||
            !fileExists(*candidate))
            continue;
        auto source = Core::ImageSource::make(fs::path(*candidate));
        if (!source)
            continue;
        // Stays 0 when the size cannot be read, so such a file fails the minimum below and is
        // skipped.
        double longSide = 0;
        if (auto properties = source->properties(0))
            if (auto size = properties->orientedPixelSize())
                longSide = std::max(size->width, size->height);
        if (longSide < minimum)
            continue;
        Core::CGImageRef image;
        try {
            auto maximum = pixels(maximumSize);
            // Shrinks only when the file exceeds the maximum: with 512, a 2048 pixel file is
            // loaded as a thumbnail of at most 512, while a 400 pixel file is decoded at its own
            // size.
            if (maximum && longSide > *maximum) {
                Core::ImageSource::ImageOptions options;
                options.createThumbnailFromImageAlways = true;
                options.thumbnailMaxPixelSize = *maximum;
                image = source->thumbnail(0, options);
            } else {
                image = source->image(0);
            }
        } catch (const std::exception&) {
            image = nullptr;
        }
        // A file that met the size check but did not decode ends the search without trying the
        // remaining candidates; fastThumbnail then carries on with its next step.
        if (!image)
            return std::nullopt;
        // A DNG is recorded as the master's own preview, while other files get a preview origin of
        // unknown quality.
        Origin origin = lowerExtension(*candidate) == "dng" ? Origin(Origin::Kind::dngMasterPreview)
                                                             : Origin::preview(PreviewQuality::unknown);
        // Turns the pixels themselves upright, so the thumbnail carries no orientation for its
        // consumer to apply.
        auto upright = image->byFixingOrientation(displayOrientation(master));
        if (!upright)
            return std::nullopt;
        return VersionThumbnail(upright, Fidelity::high, origin);
    }
    return std::nullopt;
}

std::optional<VersionThumbnail> ThumbnailService::fastEmbeddedRAWThumbnailOrFailbackToFullMaster(
    const std::string& from, std::optional<Core::ThumbnailsSize> minimumSize,
    std::optional<Core::ThumbnailsSize> maximumSize, std::optional<int> orientation,
    const std::optional<Core::CoreColorProfile>& colorProfile) const {
    // The minimum decides whether the embedded preview is good enough and is also the target side
    // for decoding the master.
    const double minimum = pixels(minimumSize, 16);
    const auto maximum = pixels(maximumSize);
    std::string path = from;
    // Declared outside the branch so that the reader lives until the function returns, while path
    // may still name the image it extracted.
    CatalogKit::TavikEIPReader eip;
    if (lowerExtension(from) == "eip") {
        eip.update(from);
        auto extracted = eip.extractImage();
        // Without an extracted image there is nothing to decode, so the container itself is not
        // tried as a master.
        if (!extracted)
            return std::nullopt;
        path = extracted->string();
    }
    // Each step in here may come up empty; the code then drops out of this block to the master
    // decode below instead of returning a failure.
    if (auto raw = TavikRawKit::LibRawHelper::make(path)) {
        auto preview = raw->thumbnail();
        std::optional<Platform::Data> bytes = preview ? preview->imageData() : std::nullopt;
        Core::CGImageRef image;
        if (bytes)
            if (auto source = Core::ImageSource::make(*bytes))
                image = source->image(0);
        // An image exists only if a preview was found, so the dereference holds. The comparison
        // includes equality: a preview of exactly the minimum length is accepted.
        if (image && minimum <= preview->longDimension()) {
            image = boundedBy(image, maximum);
            // If the profile cannot be assigned, the embedded preview is dropped rather than
            // returned with the wrong colours, and the master is decoded instead.
            bool usable = true;
            if (colorProfile) {
                try {
                    image = Core::ImageUtilities::assignProfile(image, *colorProfile, std::nullopt);
                } catch (const std::exception&) {
                    usable = false;
                }
            }
            if (usable && image)
                if (auto upright = image->byFixingOrientation(orientation))
                    return VersionThumbnail(upright, Fidelity::high, Origin::Kind::embeddedPreview);
        }
    }
    // Asks for the minimum side, not the maximum, to keep the decode small. The bound below has
    // work to do only if the decoder returns more than the maximum.
    auto image = masterImage(path, minimum);
    if (!image)
        return std::nullopt;
    image = boundedBy(image, maximum);
    auto upright = image->byFixingOrientation(orientation);
    if (!upright)
        return std::nullopt;
    // The origin tells this result apart from the embedded preview returned above.
    return VersionThumbnail(upright, Fidelity::high, Origin::Kind::master);
}

std::optional<VersionThumbnail> ThumbnailService::computeSyntheticImage(const Persistence::MasterDetails& forMasterDetails,
                                                                        std::optional<Core::ThumbnailsSize> maximumSize) const {
    const auto& master = forMasterDetails.master;
    // A new grey is drawn on each call, so the same master may come back in a different shade.
    const auto background = Core::CGColor::gray(randomGrey(), 1.0);
    // Size and text for a master without pixel dimensions; with dimensions, the placeholder takes
    // the master's proportions and shows its file name, or its id when it has no path.
    Core::CGSize size{300, 200};
    std::string text = "Dummy " + master.externalId;
    if (std::max(master.pixelWidth, master.pixelHeight) > 0) {
        size = Core::Geometry::aspectFit(Core::CGSize{master.pixelWidth, master.pixelHeight}, pixels(maximumSize, 300));
        text = master.masterPath ? fs::path(*master.masterPath).filename().string() : master.externalId;
    }
    Core::CGImageRef picture;
    try {
        // Fitting can leave fractional sides, so both are rounded down to whole pixels.
        picture = Core::CGImage::placeholderImage(Core::CGSize{std::floor(size.width), std::floor(size.height)}, text,
                                                  background);
    } catch (const std::exception&) {
        picture = nullptr;
    }
    if (!picture) {
        logger()->error("Failed to create a synthetic image for master {} {}", master.externalId,
                        lastComponent(master.masterPath, "<empty>"));
        return std::nullopt;
    }
    return VersionThumbnail(picture, Fidelity::unknown, Origin::Kind::file);
}

// Tries sources from cheap to costly and returns the first that meets the bounds. It throws
// missingPath when the master has no path and a fallback error when the file is gone and nothing
// can replace it; errors of a final decode reach the caller.
VersionThumbnail ThumbnailService::fastThumbnail(SourceType forParentSourceType,
                                                 const Persistence::MasterDetails& fromMasterDetails,
                                                 std::optional<Core::ThumbnailsSize> minimumSize,
                                                 std::optional<Core::ThumbnailsSize> maximumSize,
                                                 bool acceptSmallerQLThumbnails) const {
    const auto& master = fromMasterDetails.master;
    const double minimum = pixels(minimumSize, 16);
    const auto maximum = pixels(maximumSize);
    const auto quality = wantedQuality(minimumSize);
    const auto path = fromMasterDetails.fullPath();
    const auto exif = exifOrientation(master);
    // For these four source types the plain decode is given the EXIF orientation; for the rest it
    // gets none. The raw route is passed the EXIF value for every source type.
    const bool orientsDecode = forParentSourceType == SourceType::Lightroom ||
                               forParentSourceType == SourceType::Finder ||
                               forParentSourceType == SourceType::iViewMedia ||
                               forParentSourceType == SourceType::MediaPro;
    const auto decodeOrientation = orientsDecode ? exif : std::nullopt;
    // The plain decode needs a definite size, so mini stands in when no maximum is given.
    const auto decodeSize = maximumSize.value_or(Core::ThumbnailsSize::mini);
    auto log = logger();

    log->debug("--> fastThumbnailImage [master {}]", lastComponent(path, "??"));
    if (!path)
        throw ThumbnailHelperError(ThumbnailHelperError::Code::missingPath);
    const bool exists = fileExists(*path);

    // 1. The cheapest: the catalog's own files, or the cloud master itself.
    if (forParentSourceType == SourceType::Instagram || forParentSourceType == SourceType::LightroomCloud) {
        // Needs both bounds; with either missing, or when the file yields nothing, these two
        // source types go on to step 3 without trying fastPreview.
        if (minimumSize && maximumSize)
            if (auto found = fastThumbnail(*path, minimum, maximum, std::nullopt))
                return *found;
    } else if (auto found = fastPreview(fromMasterDetails, minimumSize, maximumSize)) {
        return *found;
    }

    // 2. Capture One kinds decode the master straight away.
    if ((forParentSourceType == SourceType::CaptureOne || forParentSourceType == SourceType::LuminarNeo ||
         forParentSourceType == SourceType::CaptureOneSession) &&
        exists) {
        // Once entered, this step ends in a return or an exception. The steps below therefore
        // serve the other source types, or these ones when the master file is missing.
        if (isRawOrTIFF(*path))
            if (auto found =
                    fastEmbeddedRAWThumbnailOrFailbackToFullMaster(*path, minimumSize, maximumSize, exif, std::nullopt))
                return *found;
        return thumbnail(*path, decodeOrientation, decodeSize, ResizeMethod::fastest, Fidelity::high,
                         Origin::Kind::master);
    }

    // 3. The preview of the unadjusted representation.
    auto unadjusted = RepresentationPreviews::unadjustedRepresentations(fromMasterDetails);
    // Only the first unadjusted representation is considered; if its preview does not fit, the
    // others are not tried.
    if (!unadjusted.empty())
        if (auto preview = MediaIO::preview(unadjusted.front(), quality)) {
            // Lowers the minimum to 16 for these types when the caller agrees: with a minimum of
            // 1024, a 512 pixel preview is accepted here but would fail the ordinary check below.
            if (acceptSmallerQLThumbnails && isQuickLookType(preview->imageType))
                if (auto found = fastThumbnail(*preview, 16, maximum)) {
                    log->debug("--> fastThumbnailImage: using QL");
                    return *found;
                }
            if (auto found = fastThumbnail(*preview, minimum, maximum)) {
                log->debug("--> fastThumbnailImage: using unedited master");
                return *found;
            }
        }

    // 4. A missing master: a placeholder or what the catalog left behind.
    if (!fileExists(*path)) {
        // When placeholders are switched on, they take precedence over previews left in the
        // catalog; those are used only if drawing the placeholder fails.
        if (config_->useSyntheticImagesForMissingAssets()) {
            log->debug("--> fastThumbnailImage: using synthetic images");
            if (auto picture = computeSyntheticImage(fromMasterDetails, maximumSize))
                return *picture;
        }
        if (auto fallback = fastFallbackThumbnail(fromMasterDetails, minimumSize, maximumSize))
            return *fallback;
        // Stops here because the decoding below needs the file.
        throw InstantThumbnailHelperError::couldNotCreateImageForMasterWithFallback(master.masterPath);
    }

    // 5. The master file: its embedded preview, then a full decode.
    if (isRawOrTIFF(*path)) {
        // An exception on the raw route is only logged, so the plain decode below still gets its
        // chance.
        try {
            if (auto found =
                    fastEmbeddedRAWThumbnailOrFailbackToFullMaster(*path, minimumSize, maximumSize, exif, std::nullopt))
                return *found;
        } catch (const std::exception&) {
            log->warning("Error when computing thumbnail for raw file");
        }
    }
    return thumbnail(*path, decodeOrientation, decodeSize, ResizeMethod::fastest, Fidelity::high, Origin::Kind::master);
}

// MARK: Fallback

VersionThumbnail ThumbnailService::fastFallbackThumbnail(const Persistence::Representation& forRepresentation,
                                                         std::optional<Core::ThumbnailsSize> minimumSize,
                                                         std::optional<Core::ThumbnailsSize> maximumSize) const {
    const double minimum = pixels(minimumSize, 16);
    const auto maximum = pixels(maximumSize);
    // Once a preview is found, its outcome is final: the code returns a thumbnail or throws, and
    // the stored paths further down are not tried.
    if (auto found = MediaIO::preview(forRepresentation, wantedQuality(minimumSize))) {
        // Bytes held in memory, as a pyramid preview has them, come first. If they cannot be
        // decoded or are too small, the preview's path is next.
        if (found->data)
            if (auto image = getImage(*found))
                if (auto thumbnail = fastThumbnail(image, minimum, maximum, found->_orientation))
                    return *thumbnail;
        // Reached when the bytes gave no thumbnail or there were none, and no file is named
        // either.
        if (!found->path)
            throw ThumbnailHelperError(ThumbnailHelperError::Code::failedToGenerateSize);
        if (auto thumbnail = fastThumbnail(*found->path, minimum, maximum, found->_orientation))
            return *thumbnail;
        throw ThumbnailHelperError(ThumbnailHelperError::Code::failedToGenerateSize);
    }
    // Takes the first path that is set, in this order, and tries that one alone. All the
    // alternatives are members of the representation, so the reference binds to one of them
    // without a copy.
    const auto& path = forRepresentation.previewPath      ? forRepresentation.previewPath
                       : forRepresentation.thumbnailPath ? forRepresentation.thumbnailPath
                                                         : forRepresentation.miniThumbnailPath;
    if (!path)
        throw ThumbnailHelperError(ThumbnailHelperError::Code::cannotAccessPreview);
    // No preview value exists on this route, so the orientation is read from the representation
    // itself.
    if (auto thumbnail = fastThumbnail(*path, minimum, maximum, cgOrientation(forRepresentation)))
        return *thumbnail;
    throw ThumbnailHelperError(ThumbnailHelperError::Code::cannotAccessPreview);
}

std::optional<VersionThumbnail> ThumbnailService::fastFallbackThumbnail(const Persistence::MasterDetails& forMasterDetails,
                                                                        std::optional<Core::ThumbnailsSize> minimumSize,
                                                                        std::optional<Core::ThumbnailsSize> maximumSize) const {
    auto log = logger();
    log->debug("--> fastThumbnailImage[fallback mode) [master {}]", lastComponent(forMasterDetails.fullPath(), "??"));
    // The three lists are alternatives in order of preference, not retries: the first non-empty
    // list supplies its front element, and a failure with that one does not lead to the next list.
    std::optional<Persistence::Representation> chosen;
    auto unadjusted = RepresentationPreviews::unadjustedRepresentations(forMasterDetails);
    if (!unadjusted.empty()) {
        chosen = unadjusted.front();
    } else if (auto withoutGeometry = RepresentationPreviews::representationsWithoutGeometryAdjustment(forMasterDetails);
               !withoutGeometry.empty()) {
        // This one may still carry adjustments, as long as none of them touches the geometry.
        chosen = withoutGeometry.front();
    } else if (auto previewed = RepresentationPreviews::representationsWithPreviewPath(forMasterDetails); !previewed.empty()) {
        // Any adjustment is accepted here. The path is only known to be set, so a missing file
        // shows up as a failure in the try block below.
        chosen = previewed.front();
    }
    if (!chosen)
        return std::nullopt;
    // Turns the representation overload's exceptions into an empty result, which lets
    // fastThumbnail throw its own error with the master's path.
    try {
        auto found = fastFallbackThumbnail(*chosen, minimumSize, maximumSize);
        log->debug("--> successful fallback on non-edited representation: {} - {}", found.origin.localizedDescription(),
                   CatalogKit::localizedDescription(found.fidelity));
        return found;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace MediaIO
