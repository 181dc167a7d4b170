#pragma once

// The two handlers that close the units of work of an ingestion: a batch of
// masters (condensed from the outputs its master messages stored) and the
// ingestion of a whole source. Stateless; they never throw.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Domain/IngestionEndMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterProcessingEvents.h"

namespace MessageQueue {
class MessageQueue;
}

namespace SourceIngestion {

class DirectSourceCacheService;
class SourceService;

class EndOfBatchCatalogMasterCommandHandler final
    : public Shared::SchedulableSaga<EndOfBatchCatalogMasterCommand, BatchCatalogMasterProcessingSucceededEvent,
                                     BatchCatalogMasterProcessingFailedEvent> {
public:
    // Without a cache service the batch is only announced.
    EndOfBatchCatalogMasterCommandHandler(std::shared_ptr<MessageQueue::MessageQueue> messageQueue,
                                          std::shared_ptr<DirectSourceCacheService> directSourceCacheService);
    Result execute(const EndOfBatchCatalogMasterCommand& command) override;

    // None when both lists are empty; otherwise the event, written to the
    // search cache and then published.
    std::optional<BatchCatalogMasterProcessingSucceededEvent>
    makeBatchEvent(const EndOfBatchCatalogMasterCommand& command,
                   const std::vector<CatalogMasterProcessingSucceededEvent>& successes,
                   const std::vector<CatalogMasterProcessingFailedEvent>& failures);

private:
    std::shared_ptr<MessageQueue::MessageQueue> messageQueue_;
    std::shared_ptr<DirectSourceCacheService> directSourceCacheService_;
};

class EndOfSourceIngestionCommandHandler final
    : public Shared::SchedulableSaga<EndOfSourceIngestionCommand, IngestionEndedSuccessEvent,
                                     IngestionEndedFailledEvent> {
public:
    EndOfSourceIngestionCommandHandler(std::shared_ptr<DirectSourceCacheService> directCacheService,
                                       std::shared_ptr<SourceService> sourceService);
    Result execute(const EndOfSourceIngestionCommand& command) override;

private:
    std::shared_ptr<DirectSourceCacheService> directCacheService_;
    std::shared_ptr<SourceService> sourceService_;
};

} // namespace SourceIngestion
