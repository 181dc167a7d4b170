#pragma once

// Extracts the video summaries and web assets of a source's videos: the
// master computation with the video scope only, four masters at a time,
// outcomes gathered as they arrive and announced in batches of at least
// five representations.

#include <memory>

#include "Platform/Foundation/Cancellation.h"
#include "Shared/CQRS/CommandHandler.h"
#include "SourceIngestion/Thumbnail/ThumbnailCommands.h"
#include "SourceIngestion/Thumbnail/ThumbnailEvents.h"

namespace Platform {
class Logger;
}
namespace Shared {
class CommandHandlerFactory;
}

namespace SourceIngestion {

class ThumbnailRepository;

class ExtractRepresentationVideoSummarySaga final
    : public Shared::CommandHandler<ExtractRepresentationVideoSummaryCommand, VideoContentExtractedSuccededEvents,
                                    VideoContentExtractedFailedEvents>,
      public Shared::HasCommandHandlerProgressDelegate {
public:
    static constexpr std::size_t batchSize = 5;

    ExtractRepresentationVideoSummarySaga(std::shared_ptr<Platform::Logger> logger,
                                          std::shared_ptr<ThumbnailRepository> thumbnailRepository,
                                          std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory);

    // Cancelling skips the masters not yet started and fails the run with "cancelled".
    Platform::CancellationToken cancellation;

    Result execute(const ExtractRepresentationVideoSummaryCommand& command) override;

private:
    std::shared_ptr<Platform::Logger> logger_;
    std::shared_ptr<ThumbnailRepository> thumbnailRepository_;
    std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory_;
};

} // namespace SourceIngestion
