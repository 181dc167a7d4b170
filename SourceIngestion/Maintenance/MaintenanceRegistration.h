#pragma once

// Registers the maintenance side of ingestion: the folder trees of folder
// sources, the folder-source snapshot store (one instance for the catalog
// reader and one for the relink), source and library maintenance, relink and
// export. Repositories and services are shared within the module's scope;
// handlers and sagas are made anew per resolution. Collaborators that other
// modules register (the thumbnail store, the high-resolution service, the
// search cache, the file permission centre, the real-time monitor) are
// optional: without them the work they do is skipped.

#include "Platform/DI/Container.h"

namespace SourceIngestion {

void registerMaintenanceServices(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope);

} // namespace SourceIngestion
