#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Core/Image/CGImage.h"
#include "MediaIO/HighRes/AvailablePreviewQuality.h"
#include "MediaIO/HighRes/HighResRepresentation.h"
#include "Platform/Foundation/QuilloError.h"

namespace CatalogKit {
class CatalogAutomator;
}
namespace Platform {
class Logger;
}
namespace TavikRawKit {
class LibRawHelper;
}

namespace MediaIO {

class ImageThumbnailUrlManager;

// The only failure of the service's operations: an Apple Photos original that
// cannot be read (Apple Photos is not reachable on this system).
class HighResServiceError : public Platform::QuilloError {
public:
    enum class Code { failedToRetrieveApplePhotosMaster, failedToDownloadVideo };
    explicit HighResServiceError(Code code);
    HighResServiceError(Code code, const std::string& underlying);
    Code code() const { return code_; }

private:
    Code code_;
};

// The best obtainable image of one representation: audits its image files,
// picks one in a fixed order, decodes it with the colour handling and
// orientation it needs, scales it down to a bound. Images are decoded near
// the size asked for where a size is known. The synchronous operations block
// the calling thread; the asynchronous ones run on the global queue. No state
// changes after creation apart from the download identifier, so any number of
// requests may run at the same time.
class HighResService {
public:
    struct SizeImageRequest {
        struct MaximumSize {
            std::int64_t minimumLongDimension = 0;
        };
        struct LongDimensionTarget {
            std::int64_t dimension = 0;
        };
        struct MaximumWithAcceptableThresholdSize {
            std::int64_t minimumLongDimension = 0;
            std::int64_t threshold = 0;
        };
        std::variant<MaximumSize, LongDimensionTarget, MaximumWithAcceptableThresholdSize> value;

        static SizeImageRequest maximumSize(std::int64_t minimum) { return {MaximumSize{minimum}}; }
        static SizeImageRequest longDimensionTarget(std::int64_t d) { return {LongDimensionTarget{d}}; }
        static SizeImageRequest maximumWithAcceptableThresholdSize(std::int64_t minimum, std::int64_t threshold) {
            return {MaximumWithAcceptableThresholdSize{minimum, threshold}};
        }
    };

    // A caller's decoder for preview files this service cannot open.
    using SpecialImageHandler = std::function<Core::CGImageRef(const std::filesystem::path&)>;
    // The orientation (1...8) a preview is shown with, none for "apply none".
    using PreviewOrientationRule = std::function<std::optional<int>(
        const HighResRepresentation&, bool isFullSizePreview, const std::optional<std::string>& previewPath)>;
    using AutomatorFactory = std::function<std::shared_ptr<CatalogKit::CatalogAutomator>(const std::string&)>;

    static constexpr std::int64_t defaultMinimumDimension = 400;

    // The catalog kinds' orientation rule, logging through `logger`. None when
    // the record's source type is missing or unknown.
    static PreviewOrientationRule rotationHelperRule(std::shared_ptr<Platform::Logger> logger);

    HighResService(std::shared_ptr<Platform::Logger> logger,
                   std::shared_ptr<const ImageThumbnailUrlManager> thumbnailUrlManager,
                   PreviewOrientationRule orientationRule,
                   std::optional<std::int32_t> currentDownloadRequest = std::nullopt);
    virtual ~HighResService() = default;

    const std::int64_t defaultMinimumDimensionForPreview = defaultMinimumDimension;

    // The preview for the viewer: near 0.8 × the recorded long side when that
    // is at least 6000, else the best image of at least 400 pixels; scaled
    // down to the bound when one is given.
    virtual Core::CGImageRef getHighresPreview(const HighResRepresentation& representation,
                                               const std::optional<AvailablePreviewQuality>& computedQuality,
                                               std::optional<double> maximumLongDimension,
                                               const SpecialImageHandler& specialImageHandler) const;
    std::future<Core::CGImageRef> getHighresPreviewAsync(HighResRepresentation representation,
                                                         std::optional<double> maximumLongDimension,
                                                         SpecialImageHandler specialImageHandler) const;

    virtual Core::CGImageRef getImage(const AvailablePreviewQuality& quality,
                                      const HighResRepresentation& representation, const SizeImageRequest& request,
                                      const SpecialImageHandler& specialImageHandler) const;
    std::future<Core::CGImageRef> getImageAsync(AvailablePreviewQuality quality, HighResRepresentation representation,
                                                SizeImageRequest request,
                                                SpecialImageHandler specialImageHandler) const;

    // One file, with the RAW fall-backs. The target size only decides whether
    // a RAW file's embedded thumbnail is enough and bounds the decode; the
    // result may be larger than it.
    virtual Core::CGImageRef image(const std::string& atPath, std::optional<double> targetSize) const;

    // Which image files of the representation exist, and how large they are.
    virtual AvailablePreviewQuality buildAvalaibleQualityFromAccessibleFiles(
        const HighResRepresentation& representation) const;

    // Apple Photos libraries are not reachable here: no asset is ever found.
    virtual std::optional<std::string> getPHAsset(const std::optional<std::string>& masterExternalUuid,
                                                  const std::string& sourcePath,
                                                  std::optional<Persistence::SourceType> sourceType) const;
    // Completes at once with no image and no orientation.
    virtual void getImageFromApplePhotos(const std::string& localIdentifier,
                                         const std::function<void(Core::CGImageRef, std::optional<int>)>& completion) const;
    // An asset of a Photos library, by its local identifier.
    struct PhotosAsset {
        std::string localIdentifier;
    };
    // Without the Photos framework every asset operation fails or finds
    // nothing: the download fails with failedToDownloadVideo ("not supported
    // on this system"), the original's data with failedToRetrieveApplePhotosMaster.
    std::variant<std::filesystem::path, HighResServiceError>
    downloadOptimizedVideoAsset(const PhotosAsset& asset, const std::function<void(double)>& progressHandler);
    std::optional<std::filesystem::path> getOriginalAssetURL(const PhotosAsset& asset) const;
    void getCGImageFromVideoAsset(const PhotosAsset& asset,
                                  const std::function<void(Core::CGImageRef, std::optional<int>)>& completion) const;
    Platform::Data requestMasterData(const PhotosAsset& asset) const;
    std::optional<std::int32_t> currentDownloadRequest() const;
    void setCurrentDownloadRequest(std::optional<std::int32_t> request);
    virtual void cancelCurrentDownload();

    // Local renditions exported by the catalog application, stored as the
    // representations' own previews. Returns the internal uuids written.
    using LocalHighresRequest = std::pair<std::optional<std::string>, std::optional<std::string>>;
    virtual std::vector<std::string> buildLocalHighresIfPossible(const std::vector<LocalHighresRequest>& representationIds,
                                                                 std::optional<std::int64_t> sourceId,
                                                                 const std::string& atSourcePath) const;
    virtual bool canBuildLocalHighres(const std::string& atSourcePath) const;
    virtual bool localHighresFolderExists(std::optional<std::int64_t> forSourceId) const;
    virtual void deleteLocalHighresFolder(std::optional<std::int64_t> forSourceId) const;
    virtual Core::CGImageRef getLocalHighresImage(std::int64_t sourceId, const std::string& internalUuid) const;
    // "Pictures/.QuilloC1HigreshPreview/highres-<id>" under the real home folder.
    static std::filesystem::path localHighresExportFolder(std::int64_t sourceId);

    // Module internals with fixed behaviour, open for tests.
    Core::CGImageRef getImageOfMaxDimension(const AvailablePreviewQuality& quality, std::int64_t minimumLongDimension,
                                            const SpecialImageHandler& specialImageHandler,
                                            const HighResRepresentation& representation) const;
    Core::CGImageRef getImageOfTargetDimension(const AvailablePreviewQuality& quality, std::int64_t longDimension,
                                               const HighResRepresentation& representation) const;
    Core::CGImageRef getImageFromPreviewWithAccurateColor(const AvailablePreviewQuality& quality,
                                                          const HighResRepresentation& representation,
                                                          std::optional<double> targetSize) const;
    static RawDecodingPolicy rawDecodingPolicy(const std::optional<std::string>& forCameraModel);
    static Core::CGSize previewSize(const std::string& atPath, RawDecodingPolicy policy);
    static Core::CGImageRef embeddedThumbnailImage(TavikRawKit::LibRawHelper& helper);

    // Where the catalog automators come from; tests put their own.
    void setAutomatorFactory(AutomatorFactory factory) { automatorFactory_ = std::move(factory); }

    const std::shared_ptr<Platform::Logger>& logger() const { return logger_; }
    const std::shared_ptr<const ImageThumbnailUrlManager>& thumbnailUrlManager() const { return thumbnailUrlManager_; }

private:
    // The same searches with every decode bounded to a long side of about
    // `decodeBound` (never below it), for callers that scale the result down
    // to that bound anyway: a huge file is then shrunk while it is read.
    Core::CGImageRef maxDimensionImage(const AvailablePreviewQuality& quality, std::int64_t minimumLongDimension,
                                       const SpecialImageHandler& specialImageHandler,
                                       const HighResRepresentation& representation,
                                       std::optional<double> decodeBound) const;
    Core::CGImageRef accurateColorPreview(const AvailablePreviewQuality& quality,
                                          const HighResRepresentation& representation,
                                          std::optional<double> targetSize, std::optional<double> decodeBound) const;
    Core::CGImageRef decode(const std::string& path, std::optional<double> targetSize,
                            std::optional<double> decodeBound) const;
    std::optional<int> previewOrientation(const HighResRepresentation& representation, bool isFullSizePreview,
                                          const std::optional<std::string>& previewPath) const;

    std::shared_ptr<Platform::Logger> logger_;
    std::shared_ptr<const ImageThumbnailUrlManager> thumbnailUrlManager_;
    PreviewOrientationRule orientationRule_;
    AutomatorFactory automatorFactory_;
    mutable std::mutex downloadMutex_;
    std::optional<std::int32_t> currentDownloadRequest_;
};

// The embedded preview of an unedited RAW master, for a quick first image.
Core::CGImageRef uneditedRawPreview(const HighResRepresentation& representation, std::int64_t minimumLongDimension);
Core::CGImageRef uneditedRawPreview(const HighResRepresentation& representation,
                                    const AvailablePreviewQuality& availableQuality);
bool hasUneditedRawPreview(const HighResRepresentation& representation,
                           const AvailablePreviewQuality& availableQuality);

} // namespace MediaIO
