/*
 * Extracts the video summaries and storyboards of a source, one master at a time within a bounded
 * concurrent map. Each step runs the thumbnail handler for a master and passes its result to
 * consume, which sorts the versions into computed and failed under a mutex. Computed versions also
 * go to an event buffer that is flushed in batches. A failed master does not stop the run, but a
 * cancellation or a failed flush does, and the saga then ends with one failure event instead of
 * its success event.
 */
#include "SourceIngestion/Thumbnail/CommandHandlers/ExtractRepresentationVideoSummarySaga.h"

#include <mutex>

#include "Platform/Log/Logger.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/CQRS/LogCommandHandlerResult.h"
#include "Shared/Utils/BoundedConcurrentMap.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ComputeMasterVersionsThumbnailsCommandHandler.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ThumbnailEventBuffer.h"
#include "SourceIngestion/Thumbnail/ThumbnailRepository.h"

namespace SourceIngestion {

ExtractRepresentationVideoSummarySaga::ExtractRepresentationVideoSummarySaga(
    std::shared_ptr<Platform::Logger> logger, std::shared_ptr<ThumbnailRepository> thumbnailRepository,
    std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory)
    : logger_(std::move(logger)), thumbnailRepository_(std::move(thumbnailRepository)),
      commandHandlerFactory_(std::move(commandHandlerFactory)) {}

ExtractRepresentationVideoSummarySaga::Result
ExtractRepresentationVideoSummarySaga::execute(const ExtractRepresentationVideoSummaryCommand& command) {
    const auto& sourceUuid = command.sourceUuid();
    auto progress = progressDelegate;
    // The delegate is held weakly and locked for each report, so progress simply stops if its
    // owner goes away.
    auto withProgress = [&progress](auto&& f) {
        if (auto delegate = progress.lock())
            f(*delegate);
    };
    auto finish = [&](Result result) {
        if (logger_)
            Shared::logCommandHandlerResult(*logger_, result, false);
        return result;
    };
    // Publishing errors are dropped here, so the caller still gets the original failure text.
    auto fail = [&](const std::string& text) {
        auto result = Result::failure(VideoContentExtractedFailedEvents(sourceUuid, text));
        try {
            publish(result);
        } catch (...) {
        }
        return finish(result);
    };

    withProgress([](auto& p) { p.setIndeterminate(); });
    // The callback holds its own share of the logger and does not touch the saga.
    auto registration = cancellation.onCancel([logger = logger_] {
        if (logger)
            logger->debug("Task has been cancelled");
    });
    // Removes the callback on every way out of execute, the early returns included.
    struct Unregister {
        const Platform::CancellationToken& token;
        Platform::CancellationToken::Registration id;
        ~Unregister() { token.removeCallback(id); }
    } unregister{cancellation, registration};

    if (!eventPublisherDelegate)
        return fail("emptyEventPublisher");
    std::vector<MasterVersionsThumbnailsAggregate> aggregates;
    try {
        aggregates = thumbnailRepository_->fetchVideoThumbnailsAggregates(sourceUuid, !command.forceRecompute(),
                                                                           command.filteredOnrepresentationsUuids());
    } catch (...) {
        return fail(errorText(std::current_exception()));
    }
    // One unit per master, counted whether it succeeds or fails. With no masters the total is 0,
    // no step runs, and the saga succeeds with empty lists.
    withProgress([&](auto& p) { p.setTotalWorkUnits(std::int64_t(aggregates.size())); });

    // Outcomes are taken as each master finishes, under one lock.
    std::mutex mutex;
    ThumbnailEventBuffer buffer(eventPublisherDelegate);
    std::vector<std::string> computed, inError;
    // The first reason to stop is kept. Once it is set, later outcomes are dropped and masters not
    // yet started are skipped.
    std::optional<std::string> stopped;
    bool skipped = false;
    auto consume = [&](const ComputeMasterVersionsThumbnailsCommandHandler::Result& outcome) {
        std::lock_guard lock(mutex);
        if (stopped)
            return;
        // A master that finishes after the cancellation is not counted, although its handler may
        // already have saved its statuses.
        if (cancellation.isCancelled()) {
            stopped = "cancelled";
            return;
        }
        withProgress([](auto& p) { p.didProgress(1); });
        if (auto failure = outcome.failureEvent()) {
            // The whole master failed, so all the versions named in its command count as failed.
            inError.insert(inError.end(), failure->versionsUuids.begin(), failure->versionsUuids.end());
            return;
        }
        auto success = outcome.successEvent();
        computed.insert(computed.end(), success->versionsUuids.begin(), success->versionsUuids.end());
        buffer.representationsUuidBuffer.insert(buffer.representationsUuidBuffer.end(), success->versionsUuids.begin(),
                                                success->versionsUuids.end());
        // Checked after a master's versions are added together, so a batch can exceed the limit:
        // with a batchSize of 100, 98 waiting and 5 new ones flush as 103.
        if (buffer.representationsUuidBuffer.size() >= batchSize) {
            try {
                buffer.flush();
            } catch (...) {
                // Kept as text instead of thrown, so the error leaves through the saga's failure
                // event and not through the concurrent map.
                stopped = errorText(std::current_exception());
            }
        }
    };
    std::function<bool(const MasterVersionsThumbnailsAggregate&)> step = [&](const MasterVersionsThumbnailsAggregate& a) {
        {
            // The lock is released before the handler runs. Holding it would compute the masters
            // one by one, and consume would then deadlock on the same mutex.
            std::lock_guard lock(mutex);
            if (stopped || cancellation.isCancelled()) {
                skipped = true;
                return false;
            }
        }
        std::set<std::string> versions;
        for (const auto& uuid : a.representationsUuids())
            versions.insert(uuid);
        auto handler = commandHandlerFactory_->makeHandler<ComputeMasterVersionsThumbnailsCommandHandler>();
        // The scope leaves out thumbnails, so the handler skips previews and thumbnail links and
        // does only the video steps.
        consume(handler->execute(ComputeMasterVersionsThumbnailsCommand(
            sourceUuid, a.master.internalUuid, versions,
            ThumbnailComputationScope::videoSummary() | ThumbnailComputationScope::videoWebAssets(), command.sessionUuid,
            false)));
        return true;
    };
    // Runs every step even once cancelled: a skipped master yields nothing.
    Shared::boundedConcurrentMap<MasterVersionsThumbnailsAggregate, bool>(aggregates, 4, step);
    // A master skipped for the cancellation is an outcome read while cancelled.
    if (!stopped && skipped && cancellation.isCancelled())
        stopped = "cancelled";
    // Discards the collected lists, but batches already flushed are not taken back.
    if (stopped)
        return fail(*stopped);
    try {
        // Sends the remainder that never reached batchSize, before the success event. If this or
        // the publishing below throws, the saga reports a failure instead.
        buffer.flush();
        VideoContentExtractedSuccededEvents success;
        success.sourceUuid = sourceUuid;
        success.representationUuidComputed = computed;
        success.representationInError = inError;
        auto result = Result::success(success);
        publish(result);
        return finish(result);
    } catch (...) {
        return fail(errorText(std::current_exception()));
    }
}

} // namespace SourceIngestion
