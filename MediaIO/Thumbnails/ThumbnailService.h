#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CatalogKit/Catalogs/VersionPreviews.h"
#include "CatalogKit/Catalogs/VersionThumbnail.h"
#include "Core/ColorProfiles/CoreColorProfile.h"
#include "Core/Image/CGImage.h"
#include "Core/ThumbnailSizes/ThumbnailSizes.h"
#include "MediaIO/Thumbnails/ThumbnailServiceErrors.h"
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailUrlManagers.h"
#include "Persistence/Models/App/ThumbnailState/ThumbnailComputationStatuses.h"

namespace CatalogKit {
class ThumbnailHelper;
}
namespace Persistence {
struct MasterDetails;
struct PathDetails;
} // namespace Persistence
namespace Platform {
class Logger;
}
namespace CoreMediaIO {
class AVURLAsset;
class SummaryWriter;
class VideoSummaryReader;
class VideoSummaryFrameStream;
struct SummaryWriterSettings;
enum class VideoStreamType;
namespace VideoImageExtractor {
class Helper;
}
} // namespace CoreMediaIO

namespace MediaIO {

class HighResService;
struct ExportableRepresentation;

using ResizeMethod = Core::CGImage::ResizeMethod;

// The same thumbnail with its image scaled so its longer side is at most the
// size's edge (never enlarged) and drawn upright; no image URL, same
// fidelity and origin. Throws the scaling error.
CatalogKit::VersionThumbnail resized(const CatalogKit::VersionThumbnail& thumbnail, Core::ThumbnailsSize to,
                                     ResizeMethod method);

// For fullSize the full-size preview; otherwise the available preview of the
// lowest quality not below the wanted one (embedded counts above fullSize).
std::optional<CatalogKit::VersionPreview> preview(const Persistence::Representation& representation,
                                                  CatalogKit::PreviewQuality atLeast);

// The thumbnails of one representation, largest first, and the outcome
// statuses to record on it, in the order they arose.
struct ThumbnailResults {
    std::vector<std::pair<CatalogKit::VersionThumbnail, Core::ThumbnailsSize>> outputs;
    std::vector<Persistence::ThumbnailComputationStatusSet> failures;
};

// The outcome of a repair of the store's symbolic links.
struct SymLinksRepairResult {
    int validLinks = 0;
    int repairedLinks = 0;
    int nonRecoverableLinks = 0;
    friend bool operator==(const SymLinksRepairResult&, const SymLinksRepairResult&) = default;
};

// Makes and finds the derived image files of the library. Keeps no state
// besides its dependencies and logger: any number of calls may run at once,
// from any thread. Blocking steps run on the calling thread.
class ThumbnailService {
public:
    using Errors = ThumbnailServiceError;

    class RepairSymLinksErrors : public Platform::QuilloError {
    public:
        enum class Code { invalidCatalogURL };
        RepairSymLinksErrors() : QuilloError("invalidCatalogURL") {}
        Code code() const { return Code::invalidCatalogURL; }
    };

    // `highResService` may be null where no high-resolution decoding is wanted.
    ThumbnailService(std::shared_ptr<const MediaIOModuleConfig> config, std::shared_ptr<HighResService> highResService,
                     std::shared_ptr<const ImageThumbnailUrlManager> thumbnailUrlManager,
                     std::shared_ptr<const VideoThumbnailUrlManager> videoUrlManager);
    virtual ~ThumbnailService();

    std::shared_ptr<Platform::Logger> logger() const;
    void setLogger(std::shared_ptr<Platform::Logger> logger);
    const std::shared_ptr<const MediaIOModuleConfig>& config() const { return config_; }

    // MARK: Locations

    OptionalURL thumbnailFolderURL(std::int64_t forSourceId) const;
    OptionalURL imageThumbnailURL(std::optional<std::int64_t> forSourceId, const std::string& uuid,
                                  Core::ThumbnailsSize size, Core::ThumbnailFormat format) const;
    OptionalURL imageThumbnailURL(const Persistence::Representation& forRepresentation, Core::ThumbnailsSize size,
                                  Core::ThumbnailFormat format) const;
    OptionalURL compositeURL(std::optional<std::int64_t> forSourceId, const std::string& uuid,
                             Core::ThumbnailFormat format) const;
    OptionalURL storyboardURL(const Persistence::Master& forMaster) const;
    OptionalURL storyboardURL(const Persistence::Representation& forRepresentation) const;
    OptionalURL storyboardURL(std::optional<std::int64_t> forSourceId, const std::string& uuid) const;
    OptionalURL storyboardJSONURL(const Persistence::Master& forMaster) const;
    OptionalURL storyboardJSONURL(const Persistence::Representation& forRepresentation) const;
    OptionalURL storyboardJSONURL(std::optional<std::int64_t> forSourceId, const std::string& uuid) const;
    OptionalURL videoSummaryURL(const Persistence::Master& forMaster) const;
    OptionalURL videoSummaryURL(const Persistence::Representation& forRepresentation) const;
    OptionalURL videoSummaryURL(std::optional<std::int64_t> forSourceId, const std::string& uuid) const;
    OptionalURL transcriptURL(std::optional<std::int64_t> forSourceId, const std::string& uuid, int index) const;
    OptionalURL videoProxyURL(const std::string& forSourceUuid, const std::string& uuid) const;
    // R/id/b1/b2/uuid.heic under the custom preview path, else the preview folder.
    OptionalURL highResPreviewURL(std::optional<std::int64_t> forSourceId, const std::string& uuid) const;

    // MARK: Representation thumbnails

    // Every requested size: the largest from the best input, each smaller one
    // a downscale of the next larger result, so the source is decoded once.
    // Never throws; failures are in the result and the log.
    virtual ThumbnailResults createThumbnails(Persistence::SourceType forSourceType,
                                              const Persistence::Representation& forRepresentation,
                                              const std::optional<Persistence::PathDetails>& masterPathDetails,
                                              ThumbnailFallbackStrategies fallbackStrategy,
                                              std::vector<Core::ThumbnailsSize> thumbnailSizes,
                                              ResizeMethod resizeMethod) const;
    // One size from the first input that yields an image: a raw master of a
    // folder source, the wanted catalog preview, the other previews, the
    // master file, a placeholder. Throws the step's error or
    // ThumbnailHelperError(failedToBuildAnything).
    virtual CatalogKit::VersionThumbnail createThumbnail(Persistence::SourceType forSourceType,
                                                         const Persistence::Representation& representation,
                                                         const Persistence::PathDetails& masterPathDetails,
                                                         ThumbnailFallbackStrategies fallbackStrategy,
                                                         Core::ThumbnailsSize ofSize, ResizeMethod method) const;

    // MARK: Image steps

    CatalogKit::VersionThumbnail thumbnail(const Platform::Data& forData, std::optional<int> orientation,
                                           Core::ThumbnailsSize size, ResizeMethod method,
                                           CatalogKit::VersionThumbnail::Fidelity fidelity,
                                           CatalogKit::VersionThumbnail::Origin origin,
                                           const std::optional<Core::CoreColorProfile>& colorProfile) const;
    CatalogKit::VersionThumbnail thumbnail(const std::string& forPath, std::optional<int> orientation,
                                           Core::ThumbnailsSize size, ResizeMethod method,
                                           CatalogKit::VersionThumbnail::Fidelity fidelity,
                                           CatalogKit::VersionThumbnail::Origin origin) const;
    Core::CGImageRef getImage(const CatalogKit::VersionPreview& from) const;
    std::optional<CatalogKit::VersionThumbnail> fastThumbnail(const std::string& fromPath, double minimumLongDimension,
                                                              std::optional<double> maximumLongDimension,
                                                              std::optional<int> orientation) const;
    std::optional<CatalogKit::VersionThumbnail> fastThumbnail(const Core::CGImageRef& fromImage,
                                                              double minimumLongDimension,
                                                              std::optional<double> maximumLongDimension,
                                                              std::optional<int> orientation) const;
    std::optional<CatalogKit::VersionThumbnail> fastThumbnail(const CatalogKit::VersionPreview& fromPreview,
                                                              double minimumLongDimension,
                                                              std::optional<double> maximumLongDimension) const;

    // MARK: Fast thumbnails of masters

    // The cheapest pixel source first: the catalog's files of the master (or
    // the master itself for cloud sources), the master for Capture One
    // kinds, the unadjusted representation's preview, then a placeholder and
    // the fallback (missing file) or the embedded RAW preview and a full decode.
    virtual CatalogKit::VersionThumbnail fastThumbnail(Persistence::SourceType forParentSourceType,
                                                       const Persistence::MasterDetails& fromMasterDetails,
                                                       std::optional<Core::ThumbnailsSize> minimumSize,
                                                       std::optional<Core::ThumbnailsSize> maximumSize,
                                                       bool acceptSmallerQLThumbnails) const;
    std::optional<CatalogKit::VersionThumbnail> fastPreview(const Persistence::MasterDetails& fromMasterDetails,
                                                            std::optional<Core::ThumbnailsSize> minimumSize,
                                                            std::optional<Core::ThumbnailsSize> maximumSize) const;
    std::optional<CatalogKit::VersionThumbnail>
    fastEmbeddedRAWThumbnailOrFailbackToFullMaster(const std::string& from,
                                                   std::optional<Core::ThumbnailsSize> minimumSize,
                                                   std::optional<Core::ThumbnailsSize> maximumSize,
                                                   std::optional<int> orientation,
                                                   const std::optional<Core::CoreColorProfile>& colorProfile) const;
    std::optional<CatalogKit::VersionThumbnail> computeSyntheticImage(const Persistence::MasterDetails& forMasterDetails,
                                                                      std::optional<Core::ThumbnailsSize> maximumSize) const;
    // From the previews of the least edited representation of a master whose file is missing.
    std::optional<CatalogKit::VersionThumbnail> fastFallbackThumbnail(const Persistence::MasterDetails& forMasterDetails,
                                                                      std::optional<Core::ThumbnailsSize> minimumSize,
                                                                      std::optional<Core::ThumbnailsSize> maximumSize) const;
    CatalogKit::VersionThumbnail fastFallbackThumbnail(const Persistence::Representation& forRepresentation,
                                                       std::optional<Core::ThumbnailsSize> minimumSize,
                                                       std::optional<Core::ThumbnailsSize> maximumSize) const;

    // MARK: High-resolution previews

    // The HEIC preview of a representation from its best catalog preview (or
    // its unadjusted master), skipped when the file is current and large
    // enough, and not kept when the largest thumbnail already covers it. The
    // new file replaces the old one only once it is completely written.
    // Never throws.
    virtual void createHighResPreview(std::optional<std::int64_t> forSourceId, Persistence::SourceType with,
                                      const Persistence::Representation& fromRepresentation,
                                      const Persistence::PathDetails& masterPathDetails,
                                      Core::ThumbnailsSize maxExistingThumbnail) const;

    // MARK: Master previews

    // Previews of a master at several sizes from one decode at the largest;
    // stored when `savePreviews`. The target image is the one stored for
    // `targetSize` during this call.
    std::pair<Core::CGImageRef, std::map<Core::ThumbnailsSize, Core::CGImageRef>>
    createImagePreviews(Persistence::SourceType forParentSourceType, const Persistence::MasterDetails& forMasterDetails,
                        Core::ThumbnailsSize targetSize, double acceptedTolerance,
                        const std::set<Core::ThumbnailsSize>& otherSizes, bool savePreviews) const;
    // Remakes the medium-large file from the large one when it is missing or older.
    bool writeMediumLargeThumbnail(const std::filesystem::path& fromLargeAt, const std::filesystem::path& to,
                                   Core::ThumbnailFormat format) const;

    // MARK: Video masters

    // Thumbnails at the configured video sizes from one extracted frame, the
    // largest first, each smaller one a downscale; and the 2 × 2 composite.
    void extractThumbnails(const Persistence::Master& fromVideoMaster, const std::filesystem::path& fromVideoUrl,
                           bool generateComposite) const;
    void extractCompositeThumbnail(const Persistence::Master& fromVideoMaster, const std::filesystem::path& fromVideoUrl,
                                   std::shared_ptr<CoreMediaIO::VideoImageExtractor::Helper> helper) const;
    // `overrideConfig` replaces the service's configuration for the writer settings.
    void createSummaryVideo(const Persistence::Master& forMaster, const std::filesystem::path& at,
                            std::shared_ptr<const MediaIOModuleConfig> overrideConfig) const;
    void createStoryboardAssets(const Persistence::Master& forMaster, const std::filesystem::path& at) const;
    std::shared_ptr<CoreMediaIO::VideoSummaryReader> videoSummaryReader(const Persistence::Master& forMaster) const;
    std::unique_ptr<CoreMediaIO::VideoSummaryFrameStream>
    extractSummaryThumbnails(std::optional<std::int64_t> forSourceId, const std::string& forRepresentationUuid,
                             Core::ThumbnailsSize withSize) const;
    // None on any failure.
    Core::CGImageRef extractSummaryThumbnail(std::optional<std::int64_t> forSourceId,
                                             const std::string& forRepresentationUuid, Core::ThumbnailsSize withSize,
                                             int atFrame) const;

    // MARK: Export

    // Copies the representation's best stored thumbnail into the folder under
    // a free "name.jpg"; nothing without a location. Throws the copy's error.
    void exportThumbnail(const ExportableRepresentation& of, const std::filesystem::path& toFolder) const;
    // The same copy to exactly `to`; throws when a file is already there.
    void copyThumbnail(const ExportableRepresentation& of, const std::filesystem::path& to) const;

    // MARK: Writing

    // Stores a thumbnail: its image encoded, or its file copied (or linked
    // when `createSymLink`). The file is made under a temporary name and
    // renamed into place, so an existing link at the destination is
    // replaced, never written through, and no partial file is ever seen.
    // Returns the bytes of the file; throws cannotWriteThumbnail.
    virtual Platform::Data write(const CatalogKit::VersionThumbnail& thumbnail, const std::filesystem::path& at,
                                 Core::ThumbnailFormat withFormat, bool createSymLink) const;

    // MARK: Maintenance

    // Deletes every file of the uuids (uuid.*, and uuid-* with video
    // sequences) in the source's thumbnail, preview and proxy bucket folders.
    void removeStoredFiles(const std::vector<std::string>& ofUuids, std::optional<std::int64_t> sourceId,
                           const std::string& sourceUuid, bool includingVideoSequences) const;
    void removeVideoThumbnails(const std::vector<std::string>& ofUuids, std::optional<std::int64_t> sourceId) const;
    void removeThumbnailFolder(std::int64_t ofSourceId) const;
    void removePreviewFolder(std::int64_t ofSourceId) const;
    void removeProxyFolder(const std::string& ofSourceUuid) const;
    void removeCloudFolder(Persistence::SourceType forSourceType, const Persistence::Source& source) const;
    // Rewrites broken links whose destination lay in an earlier thumbnail
    // root to the same file under the current one. Throws RepairSymLinksErrors.
    SymLinksRepairResult repairThumbnailSymLinks() const;

protected:
    // The full decode of a master through the high-resolution service,
    // aiming at a long side of at least `targetSize`; null when nothing decodes.
    virtual Core::CGImageRef masterImage(const std::string& path, double targetSize) const;
    // The media layer's choices by stream type: an extractor of stills and a
    // summary writer for the file, none for kinds nothing here decodes.
    virtual std::optional<CoreMediaIO::VideoStreamType> streamType(const std::filesystem::path& of) const;
    virtual std::shared_ptr<CoreMediaIO::VideoImageExtractor::Helper>
    videoImageExtractor(const std::shared_ptr<CoreMediaIO::AVURLAsset>& originalAsset) const;
    virtual std::shared_ptr<CoreMediaIO::SummaryWriter>
    summaryWriter(const std::shared_ptr<CoreMediaIO::AVURLAsset>& originalAsset, const std::filesystem::path& summaryURL,
                  const CoreMediaIO::SummaryWriterSettings& settings) const;

    std::shared_ptr<const MediaIOModuleConfig> config_;
    std::shared_ptr<CatalogKit::ThumbnailHelper> thumbnailHelper_;
    std::shared_ptr<HighResService> highResService_;
    std::shared_ptr<const ImageThumbnailUrlManager> thumbnailUrlManager_;
    std::shared_ptr<const VideoThumbnailUrlManager> videoUrlManager_;

private:
    mutable std::mutex loggerMutex_;
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace MediaIO
