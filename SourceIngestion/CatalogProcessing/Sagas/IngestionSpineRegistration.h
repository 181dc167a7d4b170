#pragma once

// Registers the ingestion spine: the catalog processing saga and the master
// listing it runs, both made anew per resolution, and the saga as the
// queue's handler of ProcessCatalogCommand; the cache resynchronisation
// where the analytic store can be had.

#include "Platform/DI/Container.h"

namespace Shared {
class CommandHandlerRegistry;
}

namespace SourceIngestion {

void registerIngestionSpine(Platform::Container& container);
void registerIngestionSpineQueueHandlers(Shared::CommandHandlerRegistry& registry);

} // namespace SourceIngestion
