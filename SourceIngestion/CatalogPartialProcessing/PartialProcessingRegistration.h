#pragma once

// Registers the re-processing pass: its saga and its end-of-pass handler in
// the container, and both as consumers of the queue.

#include <string>

#include "Persistence/Models/App/Source/SourceValueTypes.h"

namespace CorePersistence {
class GRDBConnection;
}
namespace Platform {
class Container;
}
namespace Shared {
class CommandHandlerRegistry;
}

namespace SourceIngestion {

void registerPartialProcessing(Platform::Container& container);
void registerPartialProcessingQueueHandlers(Shared::CommandHandlerRegistry& registry);

// Sets the status of the source with that internal uuid, in one write.
void writeSourceStatus(CorePersistence::GRDBConnection& app, const std::string& sourceUuid,
                       Persistence::SourceStatus status);

} // namespace SourceIngestion
