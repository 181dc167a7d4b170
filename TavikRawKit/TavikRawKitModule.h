#pragma once

#include <memory>
#include <string>

#include "Platform/Log/LogLevel.h"

namespace Platform {
class Logger;
}

namespace TavikRawKit {

// The module's logger ("TavikRawKitLogger") and its one-time set-up.
class TavikRawKitModule {
public:
    // Adopts `logger` (held weakly) or gives the module's own logger a
    // destination at `logLevel` and writes the version banner. Runs once.
    static void setupLogger(Platform::LogLevel logLevel, const std::shared_ptr<Platform::Logger>& logger = nullptr);
    // The adopted logger while it lives, else the module's own.
    static std::shared_ptr<Platform::Logger> logger();
    static std::string versionBanner();
    // For tests: forget the set-up and the adopted logger.
    static void resetForTesting();
};

// Plain log functions the wrapper classes write through.
extern "C" {
void LogInfo(const char* text);
void LogError(const char* text);
void LogDebug(const char* text);
}
void LogInfoStr(const std::string& text);
void LogErrorStr(const std::string& text);
void LogDebugStr(const std::string& text);

} // namespace TavikRawKit
