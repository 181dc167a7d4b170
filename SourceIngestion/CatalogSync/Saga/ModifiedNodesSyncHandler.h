#pragma once

// Runs one queued SyncModifiedNodesCommand: reads the source, opens its
// catalog and lets the sync service store the named folders or albums again.
// Never throws.

#include <memory>

#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncCommands.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncEvents.h"

namespace SourceIngestion {

class CatalogReaderFactory;
class SourceSyncRepository;
class SourceSyncService;

class SyncModifiedNodesCommandHandler final
    : public Shared::SchedulableSaga<SyncModifiedNodesCommand, ModifiedNodesSyncedSuccessEvent,
                                     ModifiedNodesSyncedFailureEvent> {
public:
    SyncModifiedNodesCommandHandler(std::shared_ptr<SourceSyncRepository> sourceSyncRepository,
                                    std::shared_ptr<SourceSyncService> sourceSyncService,
                                    std::shared_ptr<CatalogReaderFactory> catalogReaderFactory);
    Result execute(const SyncModifiedNodesCommand& command) override;

private:
    std::shared_ptr<SourceSyncRepository> sourceSyncRepository_;
    std::shared_ptr<SourceSyncService> sourceSyncService_;
    std::shared_ptr<CatalogReaderFactory> catalogReaderFactory_;
};

} // namespace SourceIngestion
