/*
 * Closes the two units of work of an ingestion, a batch of masters and a whole source. Closing a
 * batch reads back the outputs stored by the group's messages, sorts them into successes and
 * failures and condenses them into one event. Closing a source works from the command alone. In
 * both, the search cache is updated before the event is published, so that a subscriber reading
 * the cache in response does not run ahead of the update.
 */
#include "SourceIngestion/CatalogProcessing/Sagas/EndOfIngestionHandlers.h"

#include <algorithm>

#include "MessageQueue/Queue/MessageQueue.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"

namespace SourceIngestion {

namespace {

// Gives none both for a message without output and for one whose JSON does not decode as E;
// execute relies on this to tell success outputs from failure outputs.
template <typename E> std::optional<E> decodedOutput(const MessageQueue::Message& message) {
    if (!message.output)
        return std::nullopt;
    try {
        return Platform::decodeJSON<E>(*message.output);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

EndOfBatchCatalogMasterCommandHandler::EndOfBatchCatalogMasterCommandHandler(
    std::shared_ptr<MessageQueue::MessageQueue> messageQueue,
    std::shared_ptr<DirectSourceCacheService> directSourceCacheService)
    : messageQueue_(std::move(messageQueue)), directSourceCacheService_(std::move(directSourceCacheService)) {}

EndOfBatchCatalogMasterCommandHandler::Result
EndOfBatchCatalogMasterCommandHandler::execute(const EndOfBatchCatalogMasterCommand& command) {
    try {
        auto messages = messageQueue_->messagesGroupUuid(command.groupUuid);
        // The queue lists a group newest first; the batch keeps insertion order.
        std::reverse(messages.begin(), messages.end());
        std::vector<CatalogMasterProcessingSucceededEvent> successes;
        std::vector<CatalogMasterProcessingFailedEvent> failures;
        for (const auto& message : messages)
            if (auto success = decodedOutput<CatalogMasterProcessingSucceededEvent>(message))
                successes.push_back(std::move(*success));
        // Success is tested first so that an output that decodes as both types counts once. With
        // five messages holding three successes, one failure and one empty output, the batch gets
        // three and one; the fifth leaves no trace.
        for (const auto& message : messages)
            if (!decodedOutput<CatalogMasterProcessingSucceededEvent>(message))
                if (auto failure = decodedOutput<CatalogMasterProcessingFailedEvent>(message))
                    failures.push_back(std::move(*failure));
        if (auto event = makeBatchEvent(command, successes, failures))
            return Result::success(std::move(*event));
        // With nothing decoded the command still succeeds, with an empty event that is neither
        // written to the cache nor published here.
        return Result::success(BatchCatalogMasterProcessingSucceededEvent::make(command, {}, {}));
    } catch (const std::exception& e) {
        // Also reached when the cache update or the publication in makeBatchEvent throws a
        // standard exception.
        return Result::failure(BatchCatalogMasterProcessingFailedEvent(command.sessionUuid, e.what()));
    }
}

std::optional<BatchCatalogMasterProcessingSucceededEvent>
EndOfBatchCatalogMasterCommandHandler::makeBatchEvent(const EndOfBatchCatalogMasterCommand& command,
                                                      const std::vector<CatalogMasterProcessingSucceededEvent>& successes,
                                                      const std::vector<CatalogMasterProcessingFailedEvent>& failures) {
    if (successes.empty() && failures.empty())
        return std::nullopt;
    auto event = BatchCatalogMasterProcessingSucceededEvent::make(command, successes, failures);
    if (directSourceCacheService_)
        directSourceCacheService_->updateCache(event);
    publish(event);
    return event;
}

EndOfSourceIngestionCommandHandler::EndOfSourceIngestionCommandHandler(
    std::shared_ptr<DirectSourceCacheService> directCacheService, std::shared_ptr<SourceService> sourceService)
    : directCacheService_(std::move(directCacheService)), sourceService_(std::move(sourceService)) {}

EndOfSourceIngestionCommandHandler::Result
EndOfSourceIngestionCommandHandler::execute(const EndOfSourceIngestionCommand& command) {
    if (directCacheService_)
        directCacheService_->updateCache(command.source.internalUuid(), "CatalogProcessingSucceededEvent");
    if (sourceService_)
        sourceService_->onFinishIngestion(command.source);
    auto result = Result::success(IngestionEndedSuccessEvent(command.source, command.sessionUuid,
                                                             command.scheduledMastersCount, command.isSourceFastSync));
    // The outcome depends on the publication: if it throws, the success is replaced by a failure
    // carrying the exception's text.
    try {
        publish(result);
        return result;
    } catch (const std::exception& e) {
        auto failure = Result::failure(IngestionEndedFailledEvent(command.source.internalUuid(), command.sessionUuid,
                                                                  e.what(), command.isSourceFastSync));
        // Announcing the failure may throw for the same reason; that is swallowed so the caller
        // still receives the failure as a result.
        try {
            publish(failure);
        } catch (...) {
        }
        return failure;
    }
}

} // namespace SourceIngestion
