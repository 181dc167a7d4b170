#pragma once

// Registers the per-ingestion cache (one instance, in the module's shared
// scope), the companion analysis ingestion and the ingestion handlers, each
// handler made anew per resolution with its services resolved then.

#include "Platform/DI/Container.h"

namespace SourceIngestion {

void registerCatalogProcessing(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope);

} // namespace SourceIngestion
