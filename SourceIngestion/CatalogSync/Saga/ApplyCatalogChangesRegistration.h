#pragma once

// Registers the real-time side of catalog sync: the saga that applies a batch
// of file-system changes (also run from the queue), its store, and the one
// real-time monitoring service of folder sources, shared within the
// module's scope.
//
// Starting real-time monitoring (the application's "watch" mode):
//   auto service = container.resolve<SourceRealTimeSyncService>();
//   service->connectSourcesIfPossible(folderSources); // right after a check found them unchanged
//   ...
//   service->disconnectSources(folderSources);         // or stopAll() on shutdown

#include "Platform/DI/Container.h"
#include "SourceIngestion/CatalogSync/Application/SourceRealTimeSyncService.h"

namespace Shared {
class CommandHandlerRegistry;
}

namespace SourceIngestion {

void registerApplyCatalogChanges(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope);
void registerApplyCatalogChangesQueueHandlers(Shared::CommandHandlerRegistry& registry);
// What the monitoring service asks of the pipeline: the saga run in process
// per batch, the self-healing sync and the ingestions that make it needless.
SourceRealTimeSyncService::Actions realTimeSyncActions(Platform::Resolver& resolver);

} // namespace SourceIngestion
