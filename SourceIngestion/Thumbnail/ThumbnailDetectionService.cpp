/*
 * Decides whether a version's thumbnails, video summary or storyboard need computing, by comparing
 * its recorded status with the files on disk. The three checks are independent of each other and
 * share only the two injected services. Each one returns at the first sign of something missing,
 * so the file system is reached only once the status bits claim that everything is there.
 */
#include "SourceIngestion/Thumbnail/ThumbnailDetectionService.h"

#include <filesystem>
#include <system_error>

#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"

namespace SourceIngestion {

using Status = Persistence::ThumbnailComputationStatuses;

namespace {

// The error_code overload keeps exists() from throwing on a file-system error; such a path gives
// false and so counts as missing.
bool fileExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

ThumbnailDetectionService::ThumbnailDetectionService(std::shared_ptr<const SourceIngestionModuleConfig> moduleConfig,
                                                     std::shared_ptr<const MediaIO::ThumbnailService> thumbnailService)
    : moduleConfig_(std::move(moduleConfig)), thumbnailService_(std::move(thumbnailService)) {}

bool ThumbnailDetectionService::isThumbnailMissing(const RepresentationThumnbnailIntegrity& representation) const {
    const auto& status = representation.thumbnailComputationStatus;
    // A recorded write failure settles the answer, whatever the presence bits and files say.
    if (status.hasWriteFailure())
        return true;
    auto sizes = moduleConfig_->thumbnailSizes();
    // All sizes are checked in the status before the first disk access. With no configured sizes
    // both loops are skipped and nothing is missing.
    for (auto size : sizes)
        if (!status.isPresent(size))
            return true;
    auto format = representation.thumbnailFormat();
    for (auto size : sizes) {
        auto url = thumbnailService_->imageThumbnailURL(representation.sourceId, representation.internalUuid, size, format);
        if (!url || !fileExists(*url))
            return true;
    }
    return false;
}

bool ThumbnailDetectionService::isVideoSummaryMissing(const RepresentationThumnbnailIntegrity& representation) const {
    if (representation.masterMediaFileType != Persistence::MediaFileTypes::video)
        return false;
    if (!representation.thumbnailComputationStatus.contains(Status::videoSummaryIsPresent))
        return true;
    auto url = thumbnailService_->videoSummaryURL(representation.sourceId, representation.internalUuid);
    // Without a URL there is no file to look for, so the status bit alone has decided.
    return url && !fileExists(*url);
}

bool ThumbnailDetectionService::isStoryboardMissing(const RepresentationThumnbnailIntegrity& representation) const {
    if (representation.masterMediaFileType != Persistence::MediaFileTypes::video)
        return false;
    const auto& status = representation.thumbnailComputationStatus;
    // The storyboard is a pair, JSON info plus image; losing either bit makes the whole storyboard
    // missing.
    if (!status.contains(Status::storyboardInfoIsPresent) || !status.contains(Status::storyboardImageIsPresent))
        return true;
    auto info = thumbnailService_->storyboardJSONURL(representation.sourceId, representation.internalUuid);
    // An info location that cannot be formed is passed over, leaving the image to decide.
    if (info && !fileExists(*info))
        return true;
    auto image = thumbnailService_->storyboardURL(representation.sourceId, representation.internalUuid);
    return image && !fileExists(*image);
}

} // namespace SourceIngestion
