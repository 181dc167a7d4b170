#pragma once

#include <memory>

#include "Platform/Log/Logger.h"

namespace Pipeline {

// Holds the module's logger ("Pipeline", writing to the application's log
// destinations); the application or a test may replace it.
namespace PipelineModule {
std::shared_ptr<Platform::Logger> logger();
void setLogger(std::shared_ptr<Platform::Logger> logger);
} // namespace PipelineModule

} // namespace Pipeline
