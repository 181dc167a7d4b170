#include "Shared/Flux/FluxModule.h"

#include <mutex>

#include "Platform/Log/Log.h"

namespace Shared {
namespace {
std::mutex& loggerMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Platform::Logger>& loggerSlot() {
    static std::shared_ptr<Platform::Logger> logger;
    return logger;
}
} // namespace

std::shared_ptr<Platform::Logger> FluxModule::logger() {
    std::lock_guard guard(loggerMutex());
    if (!loggerSlot())
        loggerSlot() = Platform::Log::defaultLogger();
    return loggerSlot();
}

void FluxModule::setLogger(std::shared_ptr<Platform::Logger> logger) {
    std::lock_guard guard(loggerMutex());
    loggerSlot() = std::move(logger);
}

} // namespace Shared
