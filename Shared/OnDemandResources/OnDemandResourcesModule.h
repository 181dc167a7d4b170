#pragma once

#include <memory>
#include <string>

#include "Platform/Log/LogLevel.h"
#include "Platform/Log/Logger.h"

namespace Shared {

// Connects the on-demand resources' logging to the application.
class OnDemandResourcesModule {
public:
    // First call only: keep the application's logger (weakly), or without
    // one give the own logger its level and log the version banner.
    static void setupLogger(Platform::LogLevel logLevel, const std::shared_ptr<Platform::Logger>& logger);
    // The application's logger while it lives, else the own logger (silent
    // before set-up).
    static std::shared_ptr<Platform::Logger> logger();
    static void log(Platform::LogLevel level, const std::string& message);

    // For tests: forget the set-up.
    static void resetForTesting();

private:
    static void setupOwnLogger(Platform::LogLevel logLevel);
};

} // namespace Shared
