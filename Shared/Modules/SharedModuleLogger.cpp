// The shared logger lives apart from the module's registration, so the
// framework and configuration code that logs through it does not link the
// worker, the queue and the task pool the registration provides.
#include "Platform/Log/ModuleLogger.h"
#include "Shared/Modules/SharedModule.h"

namespace Shared {
namespace {

Platform::ModuleLogger& loggerSlot() {
    static auto* slot = new Platform::ModuleLogger(""); // never destroyed: destructors log at exit
    return *slot;
}

} // namespace

std::shared_ptr<Platform::Logger> SharedModule::logger() {
    return loggerSlot().logger();
}

void SharedModule::setLogger(std::shared_ptr<Platform::Logger> newLogger) {
    loggerSlot().setLogger(std::move(newLogger));
}

} // namespace Shared
