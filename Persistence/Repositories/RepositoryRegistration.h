#pragma once

namespace Persistence {

class PersistenceModule;

// Registers the package's repositories and services in the module's
// container, each only when it cannot be resolved yet.
void registerRepositories(PersistenceModule& module);

} // namespace Persistence
