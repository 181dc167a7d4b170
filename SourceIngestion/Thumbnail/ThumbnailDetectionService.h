#pragma once

// Tells, without building anything, whether a version's thumbnails, video
// summary or storyboard are missing: the stored status bits first, then one
// existence check per file. Holds no state beyond its two dependencies;
// safe from any thread.

#include <memory>

#include "SourceIngestion/Thumbnail/ThumbnailAggregates.h"

namespace MediaIO {
class ThumbnailService;
}

namespace SourceIngestion {

class SourceIngestionModuleConfig;

class ThumbnailDetectionService {
public:
    ThumbnailDetectionService(std::shared_ptr<const SourceIngestionModuleConfig> moduleConfig,
                              std::shared_ptr<const MediaIO::ThumbnailService> thumbnailService);

    // A location that cannot be formed counts as missing here...
    bool isThumbnailMissing(const RepresentationThumnbnailIntegrity& representation) const;
    // ...and as present for the summary and the storyboard image.
    bool isVideoSummaryMissing(const RepresentationThumnbnailIntegrity& representation) const;
    bool isStoryboardMissing(const RepresentationThumnbnailIntegrity& representation) const;

private:
    std::shared_ptr<const SourceIngestionModuleConfig> moduleConfig_;
    std::shared_ptr<const MediaIO::ThumbnailService> thumbnailService_;
};

} // namespace SourceIngestion
