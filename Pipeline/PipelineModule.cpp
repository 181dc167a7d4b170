#include "Pipeline/PipelineModule.h"

#include "Platform/Log/ModuleLogger.h"

namespace Pipeline::PipelineModule {

namespace {
Platform::ModuleLogger& slot() {
    static auto* instance =
        new Platform::ModuleLogger("Pipeline"); // never destroyed: destructors log at exit
    return *instance;
}
} // namespace

std::shared_ptr<Platform::Logger> logger() {
    return slot().logger();
}

void setLogger(std::shared_ptr<Platform::Logger> logger) {
    slot().setLogger(std::move(logger));
}

} // namespace Pipeline::PipelineModule
