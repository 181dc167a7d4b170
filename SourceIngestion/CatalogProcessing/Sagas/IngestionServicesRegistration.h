#pragma once

// Registers the ingestion's services and repositories (shared within the
// module's scope) and its per-master saga and end-of-work handlers (made
// anew per resolution). The saga's inline steps come from the container
// under MasterProcessingSteps once the handlers that run them are there.

#include "Platform/DI/Container.h"

namespace Shared {
class CommandHandlerRegistry;
}

namespace SourceIngestion {

void registerIngestionServices(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope);

// The queued commands of an ingestion's masters that a worker runs: the
// per-master saga, the end of a batch and the end of an ingestion.
void registerIngestionQueueHandlers(Shared::CommandHandlerRegistry& registry);

} // namespace SourceIngestion
