#pragma once

// Registers the thumbnail stage: its repository over the "app" connection
// and the detection service (one each, in the module's shared scope), and
// its handlers and sagas, made anew per resolution with their services
// resolved then and no publisher or progress delegate set.

#include "Platform/DI/Container.h"

namespace SourceIngestion {

void registerThumbnailStage(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope);

} // namespace SourceIngestion
