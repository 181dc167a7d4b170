#pragma once

#include <memory>

#include "Platform/Log/Logger.h"

namespace MediaIO {

// The module's logger: the logging package's default logger until the
// application installs another one. Components that get no logger write here.
std::shared_ptr<Platform::Logger> mediaIOLogger();
// nullptr goes back to the default logger.
void setMediaIOLogger(std::shared_ptr<Platform::Logger> logger);

} // namespace MediaIO
