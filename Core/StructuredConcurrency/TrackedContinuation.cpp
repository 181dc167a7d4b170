#include "Core/StructuredConcurrency/TrackedContinuation.h"

#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {

void logTrackedContinuationCreated(const std::source_location&) {
    coreLogger()->logMessage(Platform::LogLevel::verbose, "Initialized");
}

void logInvalidMoveToResumed() {
    coreLogger()->logMessage(Platform::LogLevel::severe, std::string(structuredConcurrencyGroupName) +
                                                             " - Invalid move to resumed state");
}

} // namespace Core
