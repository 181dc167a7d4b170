#pragma once

// Answers, for one queued CheckIncrementalChangeCommand, whether a source
// needs a sync: the source must be idle, not watched in real time and
// online; its catalog is compared with its state at the last ingestion,
// changes the application's own announced writes explain are discounted,
// and the reader is let go at the end. A check writes nothing into the
// catalog it reads: the only write is the source's name in our database.
// Never throws.

#include <functional>
#include <memory>
#include <optional>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncCommands.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncEvents.h"

namespace Platform {
class Logger;
}

namespace SourceIngestion {

class AnnouncedWriteReconciler;
class CatalogReader;
class CatalogReaderCache;
class CatalogReaderFactory;
class SourceNeedSyncStateService;
class SourceService;
class SourceSyncRepository;
class SourceSyncService;

struct IncrementalChangeCheckDependencies {
    std::shared_ptr<Platform::Logger> logger;
    std::shared_ptr<CatalogReaderFactory> catalogReaderFactory;
    std::shared_ptr<CatalogReaderCache> catalogReaderCache;
    std::shared_ptr<SourceService> sourceService;
    std::shared_ptr<SourceSyncService> sourceSyncService;
    std::shared_ptr<SourceSyncRepository> sourceSyncRepository;
    // Without it every source counts as online and no state as connected.
    std::shared_ptr<SourceNeedSyncStateService> sourceNeedSyncStateService;
    // Discounts the changes of announced writes; without it the reader
    // answers alone.
    std::shared_ptr<AnnouncedWriteReconciler> announcedWriteReconciler;
};

class CheckIncrementalChangeCommandHandler final
    : public Shared::SchedulableSaga<CheckIncrementalChangeCommand, IncrementalChangeCheckSucceededEvent,
                                     IncrementalChangeCheckFailedEvent> {
public:
    explicit CheckIncrementalChangeCommandHandler(IncrementalChangeCheckDependencies d) : d_(std::move(d)) {}
    Result execute(const CheckIncrementalChangeCommand& command) override;

private:
    IncrementalChangeCheckDependencies d_;
};

} // namespace SourceIngestion
