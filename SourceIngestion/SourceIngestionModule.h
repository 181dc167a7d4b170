#pragma once

// Registers the reader layer of ingestion: one reader cache, one reader
// factory, the shared source repository and the cloud credentials, all
// shared within the module's scope.

#include "Shared/Modules/Module.h"

namespace SourceIngestion {

class SourceIngestionModule : public Shared::Module {
public:
    using Module::Module;
    // Needs "app" connections, the message queue and the source configuration
    // service in the container when the services are first resolved; the
    // factory's configuration is optional.
    void registerDependencies() override;
};

} // namespace SourceIngestion
