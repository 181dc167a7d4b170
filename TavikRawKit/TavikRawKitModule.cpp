#include "TavikRawKit/TavikRawKitModule.h"

#include <mutex>

#include "Platform/Log/Log.h"
#include "Platform/Log/Logger.h"

namespace TavikRawKit {

namespace {

struct LoggerState {
    std::mutex mutex;
    std::shared_ptr<Platform::Logger> own;
    std::weak_ptr<Platform::Logger> adopted;
    bool configured = false;
};

LoggerState& state() {
    static LoggerState s;
    return s;
}

std::shared_ptr<Platform::Logger> ownLogger() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.own) {
        // No destination until the set-up: earlier messages go nowhere.
        s.own = Platform::Log::logger("TavikRawKitLogger");
        s.own->setLevel(Platform::LogLevel::none);
    }
    return s.own;
}

} // namespace

void TavikRawKitModule::setupLogger(Platform::LogLevel logLevel, const std::shared_ptr<Platform::Logger>& logger) {
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.configured)
            return;
        s.configured = true;
        if (logger) {
            s.adopted = logger;
            return;
        }
    }
    auto own = ownLogger();
    own->setLevel(logLevel);
    own->logMessage(Platform::LogLevel::info, versionBanner());
}

std::shared_ptr<Platform::Logger> TavikRawKitModule::logger() {
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        if (auto adopted = s.adopted.lock())
            return adopted;
    }
    return ownLogger();
}

std::string TavikRawKitModule::versionBanner() {
#ifdef QUILLO_VERSION
    return std::string("TavikRawKitModule Version: ") + QUILLO_VERSION;
#else
    return "TavikRawKitModule v.?.?";
#endif
}

void TavikRawKitModule::resetForTesting() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.adopted.reset();
    s.configured = false;
}

extern "C" {
void LogInfo(const char* text) { TavikRawKitModule::logger()->logMessage(Platform::LogLevel::info, text); }
void LogError(const char* text) { TavikRawKitModule::logger()->logMessage(Platform::LogLevel::error, text); }
void LogDebug(const char* text) { TavikRawKitModule::logger()->logMessage(Platform::LogLevel::debug, text); }
}
void LogInfoStr(const std::string& text) { LogInfo(text.c_str()); }
void LogErrorStr(const std::string& text) { LogError(text.c_str()); }
void LogDebugStr(const std::string& text) { LogDebug(text.c_str()); }

} // namespace TavikRawKit
