#pragma once

// Registers the carrying of an emptied trash into the source catalogs: the
// repository, the per-catalog handler and the saga, which also consumes the
// queue.

namespace Platform {
class Container;
}
namespace Shared {
class CommandHandlerRegistry;
}

namespace SourceIngestion {

void registerCatalogDeletion(Platform::Container& container);
void registerCatalogDeletionQueueHandlers(Shared::CommandHandlerRegistry& registry);

} // namespace SourceIngestion
