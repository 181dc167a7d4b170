// The shared logger lives apart from the module's registration, so the
// framework and configuration code that logs through it does not link the
// worker, the queue and the task pool the registration provides.
#include <mutex>

#include "Platform/Log/Log.h"
#include "Shared/Modules/SharedModule.h"

namespace Shared {
namespace {

std::mutex& loggerMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Platform::Logger>& loggerSlot() {
    static std::shared_ptr<Platform::Logger> slot;
    return slot;
}

} // namespace

std::shared_ptr<Platform::Logger> SharedModule::logger() {
    std::lock_guard guard(loggerMutex());
    auto& slot = loggerSlot();
    if (!slot)
        slot = Platform::Log::defaultLogger();
    return slot;
}

void SharedModule::setLogger(std::shared_ptr<Platform::Logger> newLogger) {
    std::lock_guard guard(loggerMutex());
    loggerSlot() = std::move(newLogger);
}

} // namespace Shared
