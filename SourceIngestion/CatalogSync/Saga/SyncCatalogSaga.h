#pragma once

// Brings one ingested source in step with its catalog, for one queued
// SyncCatalogCommand: the reference point by time window, the idle check, the
// catalog's change, the deletion of albums, masters and versions the catalog
// no longer holds (masters through the deletion guard), the source and its
// albums read again, the processing of new and changed masters queued, then
// the follow-ups one after the other: modified nodes, file-system folders,
// files of versions not made again, and the end of the ingestion.
//
// The versions of a changed master are not deleted before it is processed
// again: its processing rewrites them in place, so a crash in between loses
// nothing. One sync per source runs at a time. Never throws.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncCommands.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncEvents.h"

namespace Platform {
class Logger;
}
namespace Shared {
class CommandHandlerFactory;
class CommandScheduler;
} // namespace Shared

namespace SourceIngestion {

class CatalogReader;
class CatalogReaderCache;
class CatalogReaderFactory;
class SourceService;
class SourceSyncExclusion;
class SourceSyncRepository;
class SourceSyncService;

struct SyncCatalogSagaDependencies {
    std::shared_ptr<Platform::Logger> logger;
    std::shared_ptr<SourceService> sourceService;
    std::shared_ptr<SourceSyncRepository> sourceSyncRepository;
    std::shared_ptr<SourceSyncService> sourceSyncService;
    std::shared_ptr<CatalogReaderCache> catalogReaderCache;
    std::shared_ptr<CatalogReaderFactory> catalogReaderFactory;
    std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory;
    std::shared_ptr<Shared::CommandScheduler> commandScheduler;
    std::shared_ptr<SourceSyncExclusion> exclusion;
    // The candidates that the application's own announced writes explain;
    // none explained without it.
    std::function<std::set<std::string>(const Persistence::Source&, CatalogReader&,
                                        const std::set<std::string>&, const CatalogSyncAggregate&)>
        explainedMasters;
    // The clock of the reference point.
    std::function<Platform::Date()> now;
};

class SyncCatalogSaga final
    : public Shared::SchedulableSaga<SyncCatalogCommand, CatalogSyncScheduledSucceesEvent,
                                     CatalogSyncFailedEvent>,
      public Shared::HasCommandHandlerProgressDelegate {
public:
    // At most this many masters flagged for a capture-date re-read per sync.
    static constexpr std::int64_t captureDateRereadBatch = 2000;

    explicit SyncCatalogSaga(SyncCatalogSagaDependencies d);
    Result execute(const SyncCatalogCommand& command) override;

private:
    SyncCatalogSagaDependencies d_;
};

} // namespace SourceIngestion
