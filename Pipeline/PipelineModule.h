#pragma once
#include <memory>
#include <spdlog/spdlog.h>

namespace Pipeline {

// Holds the module's logger; the application may replace it.
namespace PipelineModule {
std::shared_ptr<spdlog::logger> logger();
void setLogger(std::shared_ptr<spdlog::logger> logger);
} // namespace PipelineModule

} // namespace Pipeline
