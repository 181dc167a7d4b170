/*
 * Both accessors go through one function-local slot, built on first use, so code that logs before
 * a logger is set still finds a constructed object.
 */
#include "Shared/Flux/FluxModule.h"

#include "Platform/Log/ModuleLogger.h"

namespace Shared {
namespace {
Platform::ModuleLogger& loggerSlot() {
    static auto* slot = new Platform::ModuleLogger(""); // never destroyed: destructors log at exit
    return *slot;
}
} // namespace

std::shared_ptr<Platform::Logger> FluxModule::logger() {
    return loggerSlot().logger();
}

void FluxModule::setLogger(std::shared_ptr<Platform::Logger> logger) {
    loggerSlot().setLogger(std::move(logger));
}

} // namespace Shared
