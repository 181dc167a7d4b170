#pragma once

#include <memory>

#include "Platform/Log/Logger.h"

namespace Shared {

// The Flux layer's logger: the application's default logger until the
// application shell sets its own.
struct FluxModule {
    static std::shared_ptr<Platform::Logger> logger();
    static void setLogger(std::shared_ptr<Platform::Logger> logger);
};

} // namespace Shared
