/*
 * Looks up the source, opens a reader for it and hands the reader, the node ids and the event
 * publisher to the sync service, which does the storing. A missing source, a missing reader and an
 * exception from the service leave by the same way: the catch turns them into a failure event.
 */
#include "SourceIngestion/CatalogSync/Saga/ModifiedNodesSyncHandler.h"

#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"

namespace SourceIngestion {

SyncModifiedNodesCommandHandler::SyncModifiedNodesCommandHandler(
    std::shared_ptr<SourceSyncRepository> sourceSyncRepository,
    std::shared_ptr<SourceSyncService> sourceSyncService,
    std::shared_ptr<CatalogReaderFactory> catalogReaderFactory)
    : sourceSyncRepository_(std::move(sourceSyncRepository)),
      sourceSyncService_(std::move(sourceSyncService)),
      catalogReaderFactory_(std::move(catalogReaderFactory)) {}

SyncModifiedNodesCommandHandler::Result
SyncModifiedNodesCommandHandler::execute(const SyncModifiedNodesCommand& command) {
    // Shared by the starting value, the catch and publishResult, so that a failure names the
    // source and the requested ids in each case and only the text differs.
    auto failure = [&](const std::string& text) {
        return ModifiedNodesSyncedFailureEvent(command.sourceUuid, command.nodesExternalIds, text);
    };
    Result result = Result::failure(failure(""));
    try {
        auto source = sourceSyncRepository_->source(command.sourceUuid);
        if (!source)
            throw HandlerError::withText("noSource", "withUuid", command.sourceUuid);
        auto reader = catalogReaderFactory_->catalogReader(*source);
        if (!reader)
            throw HandlerError::withURL("noCatalogReader", "atUrl", source->url);
        // Success is built after this call returns and covers the whole set; a throw reports the
        // full set as failed, whichever node caused it.
        sourceSyncService_->syncModifiedNodes(*reader, command.nodesExternalIds, command.sourceUuid,
                                              eventPublisherDelegate);
        result =
            Result::success(ModifiedNodesSyncedSuccessEvent(command.sourceUuid, command.nodesExternalIds));
    } catch (...) {
        result = Result::failure(failure(errorText(std::current_exception())));
    }
    return publishResult(eventPublisherDelegate, std::move(result), failure);
}

} // namespace SourceIngestion
