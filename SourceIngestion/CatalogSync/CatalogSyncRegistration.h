#pragma once

// Registers the catalog-sync side of ingestion: the one keeper of the
// sources' refresh states and the external-write drain gate, each shared
// within the module's scope, and the ledger of announced writes over the
// registered announced-write repository, the reconciler over it, the no-op
// announcer when the application has none, and the sync repository over the
// "app" connection.

#include "Platform/DI/Container.h"

namespace Shared {
class CommandHandlerRegistry;
}

namespace SourceIngestion {

void registerCatalogSync(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope);
// The handlers of catalog sync that run queued messages.
void registerCatalogSyncQueueHandlers(Shared::CommandHandlerRegistry& registry);

} // namespace SourceIngestion
