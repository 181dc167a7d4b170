/*
 * Picks the best available image for a representation from full-size previews, smaller previews,
 * the master file and Quillo's own thumbnail, and turns it upright where an orientation is known.
 * There are two searches: one takes the largest source that reaches a minimum, the other the first
 * source that reaches a target. getHighresPreview combines both and applies an upper bound;
 * getImage chooses between them by request. The searches return a null image when nothing fits.
 * The Photos methods at the end report that nothing is available, and the current download request
 * is shared state guarded by a mutex.
 */
#include "MediaIO/HighRes/HighResService.h"

#include <cmath>

#include "CatalogKit/Catalogs/CatalogAutomation.h"
#include "Core/ImageAsync/ImageAsync.h"
#include "MediaIO/HighRes/HighResImageFiles.h"
#include "Platform/Log/Logger.h"

namespace MediaIO {
namespace {

std::string errorText(HighResServiceError::Code code) {
    switch (code) {
    case HighResServiceError::Code::failedToRetrieveApplePhotosMaster: return "failedToRetrieveApplePhotosMaster";
    case HighResServiceError::Code::failedToDownloadVideo: return "failedToDownloadVideo";
    }
    // Reached only for a value outside the enumerators, which a cast could produce.
    return "HighResServiceError";
}

} // namespace

HighResServiceError::HighResServiceError(Code code) : QuilloError(errorText(code)), code_(code) {}
HighResServiceError::HighResServiceError(Code code, const std::string& underlying)
    : QuilloError(errorText(code) + ": " + underlying), code_(code) {}

HighResService::HighResService(std::shared_ptr<Platform::Logger> logger,
                               std::shared_ptr<const ImageThumbnailUrlManager> thumbnailUrlManager,
                               PreviewOrientationRule orientationRule,
                               std::optional<std::int32_t> currentDownloadRequest)
    : logger_(std::move(logger)), thumbnailUrlManager_(std::move(thumbnailUrlManager)),
      orientationRule_(std::move(orientationRule)),
      automatorFactory_([](const std::string& path) { return CatalogKit::CatalogAutomatorFactory::automator(path); }),
      currentDownloadRequest_(currentDownloadRequest) {}

// Tries the target search first for big images, then the search for the largest image, and finally
// shrinks the result to the bound. Without a computed quality it is worked out from the files that
// can be reached now.
Core::CGImageRef HighResService::getHighresPreview(const HighResRepresentation& representation,
                                                   const std::optional<AvailablePreviewQuality>& computedQuality,
                                                   std::optional<double> maximumLongDimension,
                                                   const SpecialImageHandler& specialImageHandler) const {
    auto quality = computedQuality ? *computedQuality : buildAvalaibleQualityFromAccessibleFiles(representation);
    Core::CGImageRef image;
    if (representation.pixelWidth && representation.pixelHeight) {
        // Four fifths of the long side is accepted as good enough. A 10000 x 7000 image gives 8000
        // and starts the target search; a 7000 x 5000 image gives 5600, under the 6000 limit, and
        // goes straight to the second search. A bound of 4000 also lowers the target below the
        // limit.
        double target = 0.8 * std::max(*representation.pixelWidth, *representation.pixelHeight);
        if (maximumLongDimension)
            target = std::min(target, *maximumLongDimension);
        auto t = HighResFiles::truncatedDimension(target);
        if (t >= 6000)
            image = getImageOfTargetDimension(quality, t, representation);
    }
    if (!image)
        image = maxDimensionImage(quality, defaultMinimumDimensionForPreview, specialImageHandler, representation,
                                  maximumLongDimension);
    // Still needed although the bound was passed down: the special handler and the Quillo
    // thumbnail do not receive it, and shrinking on load rounds it up.
    if (maximumLongDimension && image && image->maxDimension() > *maximumLongDimension) {
        // Failure to shrink is logged and the larger image is kept, so a caller cannot rely on the
        // bound being met in that case.
        try {
            auto scaled = image->resized(*maximumLongDimension, Core::CGImage::ResizeMethod::fastest, 1);
            if (!scaled)
                throw Core::CGImage::ResizeError(Core::CGImage::ResizeError::Code::imageResizingFailed);
            image = scaled;
        } catch (const std::exception& error) {
            auto bound = *maximumLongDimension;
            // Whole numbers are printed with one decimal, so 2048 appears as "2048.0"; others use
            // the default format.
            auto boundText = std::floor(bound) == bound && std::fabs(bound) < 1e15 ? fmt::format("{:.1f}", bound)
                                                                                  : fmt::format("{}", bound);
            logger_->error("HighRes | Failed to resize highres image to:{}px because of error {}", boundText,
                           error.what());
        }
    }
    return image;
}

std::future<Core::CGImageRef> HighResService::getHighresPreviewAsync(HighResRepresentation representation,
                                                                     std::optional<double> maximumLongDimension,
                                                                     SpecialImageHandler specialImageHandler) const {
    // The lambda owns its copies of the arguments but only points to the service, which must
    // therefore outlive the queued work.
    return Core::ImageAsync::onGlobalQueue([this, representation = std::move(representation), maximumLongDimension,
                                            handler = std::move(specialImageHandler)] {
        return getHighresPreview(representation, std::nullopt, maximumLongDimension, handler);
    });
}

Core::CGImageRef HighResService::getImage(const AvailablePreviewQuality& quality,
                                          const HighResRepresentation& representation,
                                          const SizeImageRequest& request,
                                          const SpecialImageHandler& specialImageHandler) const {
    using R = SizeImageRequest;
    if (auto* maximum = std::get_if<R::MaximumSize>(&request.value))
        return getImageOfMaxDimension(quality, maximum->minimumLongDimension, specialImageHandler, representation);
    if (auto* target = std::get_if<R::LongDimensionTarget>(&request.value))
        return getImageOfTargetDimension(quality, target->dimension, representation);
    // The last alternative of the variant; std::get would throw for a kind not handled above, so a
    // new one needs its own branch first.
    const auto& threshold = std::get<R::MaximumWithAcceptableThresholdSize>(request.value);
    // The threshold is tried as a target, and only if that gives nothing does the search for the
    // largest image run with its own minimum. A handler that returns null stands in for the
    // caller's one, so no special image is used here.
    if (auto image = getImageOfTargetDimension(quality, threshold.threshold, representation))
        return image;
    return getImageOfMaxDimension(
        quality, threshold.minimumLongDimension, [](const std::filesystem::path&) { return Core::CGImageRef(); },
        representation);
}

std::future<Core::CGImageRef> HighResService::getImageAsync(AvailablePreviewQuality quality,
                                                            HighResRepresentation representation,
                                                            SizeImageRequest request,
                                                            SpecialImageHandler specialImageHandler) const {
    // As with the other asynchronous call, this must stay valid until the future is ready.
    return Core::ImageAsync::onGlobalQueue([this, quality = std::move(quality), representation = std::move(representation),
                                            request = std::move(request), handler = std::move(specialImageHandler)] {
        return getImage(quality, representation, request, handler);
    });
}

std::optional<int> HighResService::previewOrientation(const HighResRepresentation& representation,
                                                      bool isFullSizePreview,
                                                      const std::optional<std::string>& previewPath) const {
    // Calling an empty std::function would throw, so a service built without a rule reports no
    // orientation.
    if (!orientationRule_)
        return std::nullopt;
    return orientationRule_(representation, isFullSizePreview, previewPath);
}

namespace {

// An unknown size satisfies only a minimum below 1: nothing known against 0 passes, against 1 it
// fails.
bool enoughFor(std::optional<std::int64_t> available, std::int64_t minimum) {
    return available ? *available >= minimum : minimum < 1;
}

// True when even the largest known source is too small, so a search can stop before opening a
// file. A known 3000 fails a minimum of 4000; an unknown size fails any minimum above 0.
bool failsEntryTest(const AvailablePreviewQuality& q, std::int64_t minimum) {
    auto a = q.maxAvailableLongDimension();
    return (!a && minimum > 0) || (a && *a < minimum);
}

std::optional<int> masterOrientationOf(const HighResRepresentation& r) {
    // Checked before the narrowing cast, so values outside the EXIF range count as unknown.
    if (r.masterOrientation && *r.masterOrientation >= 1 && *r.masterOrientation <= 8)
        return static_cast<int>(*r.masterOrientation);
    return std::nullopt;
}

// Null images and unknown orientations pass through unchanged. If turning fails, the unturned
// image is returned, as a sideways picture is preferred to none.
Core::CGImageRef upright(const Core::CGImageRef& image, std::optional<int> orientation) {
    if (!image || !orientation)
        return image;
    auto turned = image->byFixingOrientation(orientation);
    return turned ? turned : image;
}

} // namespace

Core::CGImageRef HighResService::getImageOfMaxDimension(const AvailablePreviewQuality& q, std::int64_t m,
                                                        const SpecialImageHandler& h,
                                                        const HighResRepresentation& r) const {
    return maxDimensionImage(q, m, h, r, std::nullopt);
}

namespace {

// The smaller of the two limits, or the one that is set; empty only when both are. A target of
// 6000 with a bound of 2048 gives 2048.
std::optional<double> bounded(std::optional<double> target, std::optional<double> bound) {
    if (!bound)
        return target;
    return target ? std::min(*target, *bound) : bound;
}

} // namespace

// Walks the sources in a fixed order, and the first that yields an image wins. m is the minimum
// long side a source must promise, while bound only limits how large the image is decoded and
// never rejects a source.
Core::CGImageRef HighResService::maxDimensionImage(const AvailablePreviewQuality& q, std::int64_t m,
                                                   const SpecialImageHandler& h, const HighResRepresentation& r,
                                                   std::optional<double> bound) const {
    using T = AvailablePreviewType;
    if (failsEntryTest(q, m))
        return nullptr;

    // Shared by the first two steps. It dereferences q.previewPath without a test, so each caller
    // must check the path first.
    auto fromPreviewFile = [&](bool large) -> Core::CGImageRef {
        std::optional<double> target;
        if (q.previewMaxDimension)
            target = double(*q.previewMaxDimension);
        auto image = accurateColorPreview(q, r, target, bounded(target, bound));
        // The handler gets its chance only after normal decoding of the preview has failed.
        if (!image && h)
            image = h(std::filesystem::path(*q.previewPath));
        if (!image)
            return nullptr;
        if (large)
            logger_->debug("HighRes | Will use a large preview of size {}", q.maxAvailableLongDimension().value_or(0));
        else
            logger_->debug("HighRes | Will use a full size preview");
        // The text is built inside a lambda because description() joins many fields, work that is
        // wasted when debug logging is off.
        logger_->logLazy(Platform::LogLevel::debug,
                         [&] { return "HighRes | Will compute orientation for highres " + r.description(); });
        auto orientation = previewOrientation(r, true, q.previewPath);
        logger_->debug("HighRes | Computed orientation for image {}: {}. Will apply this rotation to the image of "
                       "current shape {}.",
                       *q.previewPath, orientation ? std::to_string(*orientation) : std::string("none"),
                       image->sizeDescription());
        // An unknown orientation falls back to 1, the EXIF value for an image that is already
        // upright.
        return upright(image, orientation.value_or(1));
    };

    // 1. Full-size preview.
    if ((q.has(T::fullSizedPreview) || q.has(T::quilloPreview)) && q.previewPath)
        if (auto image = fromPreviewFile(false))
            return image;
    // 2. Large preview.
    if (q.has(T::fullpreview) && q.maxAvailableLongDimension() && q.previewPath)
        if (auto image = fromPreviewFile(true))
            return image;
    // 3. Unadjusted master; with a known orientation the search ends here.
    if (q.has(T::originalMasterNotAjusted) && q.masterPath) {
        std::optional<double> target;
        if (q.masterDimension)
            target = double(*q.masterDimension);
        auto image = decode(*q.masterPath, target, bounded(target, bound));
        // Tested before the image itself: upright passes null through, so a master that fails to
        // decode also ends the search when its orientation is known.
        if (auto orientation = masterOrientationOf(r))
            return upright(image, orientation);
        if (image) {
            logger_->debug("HighRes | Will use a rendition of the unadjusted master");
            return image;
        }
    }
    // 4. Smaller preview.
    if (q.previewMaxDimension && *q.previewMaxDimension >= 1 && *q.previewMaxDimension >= m) {
        if (auto image = accurateColorPreview(q, r, std::nullopt, bound)) {
            // Only a Quillo preview is announced as full-size to the rule here. There is no
            // fallback to 1, so an unknown orientation leaves the image as decoded.
            auto orientation = previewOrientation(r, q.has(T::quilloPreview), q.previewPath);
            logger_->debug("HighRes | Will use a smaller preview of size {}", *q.previewMaxDimension);
            return upright(image, orientation);
        }
    }
    // 5. Own thumbnail; the search ends here either way.
    if (q.quilloPreviewPath && enoughFor(q.quilloPreviewDimension, m)) {
        logger_->debug("HighRes | Will fallback on a Quillo thumbnail of size {}", q.quilloPreviewDimension.value_or(0));
        // Returned as stored, without orientation or bound.
        return HighResFiles::firstImage(*q.quilloPreviewPath);
    }
    logger_->debug("HighRes | No highres was found");
    return nullptr;
}

// Goes from the Quillo thumbnail to the preview and then the master, and commits to the first
// whose known size reaches t. With t at 6400, a 2048 thumbnail is passed over and a 7000 preview
// is used. If the chosen source then fails to decode, the result is null and the later ones are
// not tried, so callers need their own fallback.
Core::CGImageRef HighResService::getImageOfTargetDimension(const AvailablePreviewQuality& q, std::int64_t t,
                                                           const HighResRepresentation& r) const {
    if (failsEntryTest(q, t))
        return nullptr;
    if (q.quilloPreviewPath && enoughFor(q.quilloPreviewDimension, t))
        return HighResFiles::firstImage(*q.quilloPreviewPath);
    if (enoughFor(q.previewMaxDimension, t)) {
        auto image = getImageFromPreviewWithAccurateColor(q, r, double(t));
        auto orientation = previewOrientation(r, q.has(AvailablePreviewType::quilloPreview), q.previewPath);
        return upright(image, orientation);
    }
    if (q.has(AvailablePreviewType::originalMasterNotAjusted) && q.masterPath)
        return upright(image(*q.masterPath, double(t)), masterOrientationOf(r));
    return nullptr;
}

// Compares the camera model in lower case and without outer blanks, so " NIKON Z 8 " matches
// "nikon z 8". A missing or empty model means that raw cannot be decoded; a model of blanks alone
// is not empty at that test and ends at maximizeSize.
RawDecodingPolicy HighResService::rawDecodingPolicy(const std::optional<std::string>& forCameraModel) {
    if (!forCameraModel || forCameraModel->empty())
        return RawDecodingPolicy::cannotDecodeRaw;
    std::string model;
    for (char c : *forCameraModel)
        model += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!model.empty() && blank(model.back()))
        model.pop_back();
    std::size_t start = 0;
    while (start < model.size() && blank(model[start]))
        ++start;
    model.erase(0, start);
    // The whole name must match, so "nikon z 50" is not taken for "nikon z 5_2". New entries must
    // be in lower case, or they can never match.
    for (const char* preferEmbedded : {"nikon z 8", "nikon z 9", "nikon z6_3", "nikon z f", "nikon z 9_2", "nikon z 5_2"})
        if (model == preferEmbedded)
            return RawDecodingPolicy::preferEvenSmallerEmbeddedPreview;
    return RawDecodingPolicy::maximizeSize;
}

// Apple Photos is not reachable on this system (no PhotoKit): the lookup
// keeps its checks and never finds an asset.
std::optional<std::string> HighResService::getPHAsset(const std::optional<std::string>& masterExternalUuid,
                                                      const std::string& sourcePath,
                                                      std::optional<Persistence::SourceType> sourceType) const {
    (void)sourcePath;
    // An empty sourceType compares unequal to the enumerator, so it is turned away here too.
    if (sourceType != Persistence::SourceType::NewApplePhotos || !masterExternalUuid || masterExternalUuid->empty())
        return std::nullopt;
    return std::nullopt;
}

void HighResService::getImageFromApplePhotos(
    const std::string& localIdentifier,
    const std::function<void(Core::CGImageRef, std::optional<int>)>& completion) const {
    (void)localIdentifier;
    // Called before this method returns, on the caller's own thread, so a caller must not hold a
    // lock that its completion also takes.
    if (completion)
        completion(nullptr, std::nullopt);
}

std::variant<std::filesystem::path, HighResServiceError>
HighResService::downloadOptimizedVideoAsset(const PhotosAsset& asset, const std::function<void(double)>& progressHandler) {
    (void)asset;
    (void)progressHandler;
    // The error is returned inside the variant and not thrown, so callers must check which
    // alternative they hold.
    return HighResServiceError(HighResServiceError::Code::failedToDownloadVideo, "not supported on this system");
}

std::optional<std::filesystem::path> HighResService::getOriginalAssetURL(const PhotosAsset& asset) const {
    (void)asset;
    return std::nullopt;
}

void HighResService::getCGImageFromVideoAsset(
    const PhotosAsset& asset, const std::function<void(Core::CGImageRef, std::optional<int>)>& completion) const {
    (void)asset;
    // As with the photo lookup, the completion runs at once and receives no image.
    if (completion)
        completion(nullptr, std::nullopt);
}

Platform::Data HighResService::requestMasterData(const PhotosAsset& asset) const {
    (void)asset;
    // Plain data leaves no room for an error value, so failure is thrown and callers need a
    // handler.
    throw HighResServiceError(HighResServiceError::Code::failedToRetrieveApplePhotosMaster);
}

std::optional<std::int32_t> HighResService::currentDownloadRequest() const {
    // The value is copied out under the lock; it may already have changed when the caller looks at
    // it.
    std::lock_guard lock(downloadMutex_);
    return currentDownloadRequest_;
}

void HighResService::setCurrentDownloadRequest(std::optional<std::int32_t> request) {
    std::lock_guard lock(downloadMutex_);
    currentDownloadRequest_ = request;
}

void HighResService::cancelCurrentDownload() {
    std::lock_guard lock(downloadMutex_);
    // Clears the stored request and nothing more; afterwards currentDownloadRequest returns empty
    // until a new one is set.
    currentDownloadRequest_.reset();
}

} // namespace MediaIO
