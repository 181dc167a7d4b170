#include "CorePersistence/CorePersistenceModule.h"

#include <mutex>

#include "Platform/Log/Log.h"

namespace CorePersistence {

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

std::shared_ptr<Platform::Logger> logger() {
    std::lock_guard lock(loggerMutex());
    if (!loggerSlot())
        loggerSlot() = Platform::Log::defaultLogger();
    return loggerSlot();
}

void setLogger(std::shared_ptr<Platform::Logger> newLogger) {
    std::lock_guard lock(loggerMutex());
    loggerSlot() = std::move(newLogger);
}

} // namespace CorePersistence
