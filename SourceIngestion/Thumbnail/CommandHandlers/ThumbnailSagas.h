#pragma once

// The sagas that run the master thumbnail computation over several masters
// in their own thread, at most four masters at a time: an explicit list of
// masters, and the masters of a source whose thumbnails are missing. They
// queue nothing; each per-master handler publishes its own events.

#include <memory>

#include "Platform/Foundation/Cancellation.h"
#include "Shared/CQRS/CommandHandler.h"
#include "SourceIngestion/Thumbnail/ThumbnailCommands.h"
#include "SourceIngestion/Thumbnail/ThumbnailEvents.h"

namespace Shared {
class CommandHandlerFactory;
}

namespace SourceIngestion {

class ThumbnailRepository;
class ThumbnailDetectionService;

inline constexpr int thumbnailSagaConcurrency = 4;

class ComputeSomeThumbnailsSaga final
    : public Shared::CommandHandler<ComputeSomeThumbnailsCommand, SomeThumbnailsComputedSucceededEvent,
                                    SomeThumbnailsComputedFailedEvent>,
      public Shared::HasCommandHandlerProgressDelegate {
public:
    ComputeSomeThumbnailsSaga(std::shared_ptr<ThumbnailRepository> thumbnailRepository,
                              std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory);

    // Stops starting masters once cancelled.
    Platform::CancellationToken cancellation;

    Result execute(const ComputeSomeThumbnailsCommand& command) override;

private:
    std::shared_ptr<ThumbnailRepository> thumbnailRepository_;
    std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory_;
};

class DetectSourceMissingThumbnailsCommandHandler final
    : public Shared::CommandHandler<DetectSourceMissingThumbnailsCommand, MissingSourceThumbnailsDetectedEvent,
                                    MissingSourceThumbnailsNotDetectedEvent> {
public:
    DetectSourceMissingThumbnailsCommandHandler(std::shared_ptr<ThumbnailRepository> thumbnailRepository,
                                                std::shared_ptr<const ThumbnailDetectionService> detectionService);

    Result execute(const DetectSourceMissingThumbnailsCommand& command) override;

private:
    std::shared_ptr<ThumbnailRepository> thumbnailRepository_;
    std::shared_ptr<const ThumbnailDetectionService> detectionService_;
};

class ComputeSourceMissingThumbnailsSaga final
    : public Shared::CommandHandler<ComputeSourceMissingThumbnailsCommand, MissingSourceThumbnailsComputedEvent,
                                    MissingSourceThumbnailsNotComputedEvent>,
      public Shared::HasCommandHandlerProgressDelegate {
public:
    ComputeSourceMissingThumbnailsSaga(std::shared_ptr<ThumbnailRepository> thumbnailRepository,
                                       std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory);

    Platform::CancellationToken cancellation;

    Result execute(const ComputeSourceMissingThumbnailsCommand& command) override;

private:
    std::shared_ptr<ThumbnailRepository> thumbnailRepository_;
    std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory_;
};

} // namespace SourceIngestion
