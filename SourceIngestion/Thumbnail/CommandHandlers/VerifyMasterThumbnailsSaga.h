#pragma once

// Checks that the listed representations of one master have their
// thumbnails, by status bits and files on disk. Missing thumbnails are a
// failure result, not an error. Keeps no state between runs.

#include <memory>

#include "Shared/CQRS/CommandHandler.h"
#include "SourceIngestion/Thumbnail/ThumbnailCommands.h"
#include "SourceIngestion/Thumbnail/ThumbnailEvents.h"

namespace Platform {
class Logger;
}

namespace SourceIngestion {

class ThumbnailRepository;
class ThumbnailDetectionService;

class VerifyMasterThumbnailsSaga final
    : public Shared::CommandHandler<VerifyMasterThumbnailsCommand, MasterThumbnailsVerifiedSuccessEvent,
                                    MasterThumbnailsVerifiedFailureEvent> {
public:
    VerifyMasterThumbnailsSaga(std::shared_ptr<ThumbnailRepository> thumbnailRepository,
                               std::shared_ptr<const ThumbnailDetectionService> thumbnailDetectionService,
                               std::shared_ptr<Platform::Logger> logger);

    // Never throws; a publishing error is dropped.
    Result execute(const VerifyMasterThumbnailsCommand& command) override;

private:
    std::shared_ptr<ThumbnailRepository> thumbnailRepository_;
    std::shared_ptr<const ThumbnailDetectionService> thumbnailDetectionService_;
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace SourceIngestion
