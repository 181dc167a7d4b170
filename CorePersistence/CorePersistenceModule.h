#pragma once

#include <memory>

#include "Platform/Log/Logger.h"

namespace CorePersistence {

// The module's replaceable logger: starts as the logging back-end's default
// logger; the application installs its own at start.
std::shared_ptr<Platform::Logger> logger();
void setLogger(std::shared_ptr<Platform::Logger> logger);

} // namespace CorePersistence
