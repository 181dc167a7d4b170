/*
 * Routes the module's log messages to the application's logger or to a logger of its own. Set-up
 * picks one of them once, and each message then looks up the current destination, so a logger that
 * has gone away is not used. The set-up state is shared by all callers behind a mutex.
 */
#include "Shared/OnDemandResources/OnDemandResourcesModule.h"

#include <mutex>

#include "Platform/Log/Log.h"
#include "Shared/Utils/AppBundleHelper.h"

namespace Shared {
namespace {

struct ModuleState {
    std::mutex mutex;
    std::weak_ptr<Platform::Logger> applicationLogger;
    bool isSetUp = false;
};

// Built on first call, so logging works even during the start-up of other static objects.
ModuleState& state() {
    static ModuleState s;
    return s;
}

std::shared_ptr<Platform::Logger> ownLogger() {
    static std::shared_ptr<Platform::Logger> logger = [] {
        auto l = Platform::Log::logger("OnDemandResourcesLogger");
        l->setLevel(Platform::LogLevel::none); // no destination until set-up
        return l;
    }();
    return logger;
}

} // namespace

void OnDemandResourcesModule::setupLogger(Platform::LogLevel logLevel,
                                          const std::shared_ptr<Platform::Logger>& logger) {
    {
        std::lock_guard lock(state().mutex);
        if (state().isSetUp)
            return;
        // Set before the branch, so later calls do nothing whichever logger was chosen.
        state().isSetUp = true;
        if (logger) {
            state().applicationLogger = logger;
            return;
        }
    }
    // Reached only after the lock is released, so the banner is logged without holding it.
    setupOwnLogger(logLevel);
}

void OnDemandResourcesModule::setupOwnLogger(Platform::LogLevel logLevel) {
    auto own = ownLogger();
    own->setLevel(logLevel);
    auto version = AppBundleHelper::shortVersion();
    own->logMessage(Platform::LogLevel::info,
                    "OnDemandResources module version " + version.value_or("0.0.0"));
}

std::shared_ptr<Platform::Logger> OnDemandResourcesModule::logger() {
    {
        std::lock_guard lock(state().mutex);
        // If the application's logger has expired, the own logger takes over, still at level none
        // because its set-up never ran.
        if (auto app = state().applicationLogger.lock())
            return app;
    }
    return ownLogger();
}

void OnDemandResourcesModule::log(Platform::LogLevel level, const std::string& message) {
    if (auto l = logger())
        l->logMessage(level, message);
}

void OnDemandResourcesModule::resetForTesting() {
    std::lock_guard lock(state().mutex);
    state().isSetUp = false;
    state().applicationLogger.reset();
    ownLogger()->setLevel(Platform::LogLevel::none);
}

} // namespace Shared
