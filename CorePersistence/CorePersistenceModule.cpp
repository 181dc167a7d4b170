/*
 * Keeps one process-wide logger slot, created on first use, which logger reads and setLogger
 * replaces, so code can ask for a logger before one is installed.
 */
#include "CorePersistence/CorePersistenceModule.h"

#include "Platform/Log/ModuleLogger.h"

namespace CorePersistence {

namespace {
Platform::ModuleLogger& loggerSlot() {
    static auto* slot = new Platform::ModuleLogger(""); // never destroyed: destructors log at exit
    return *slot;
}
} // namespace

std::shared_ptr<Platform::Logger> logger() {
    return loggerSlot().logger();
}

void setLogger(std::shared_ptr<Platform::Logger> newLogger) {
    loggerSlot().setLogger(std::move(newLogger));
}

} // namespace CorePersistence
