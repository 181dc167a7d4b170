#pragma once

// Registers the ingestion's services and repositories (shared within the
// module's scope) and its per-master saga and end-of-work handlers (made
// anew per resolution). The saga's inline steps come from the container
// under MasterProcessingSteps once the handlers that run them are there.

#include "Platform/DI/Container.h"

namespace SourceIngestion {

void registerIngestionServices(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope);

} // namespace SourceIngestion
