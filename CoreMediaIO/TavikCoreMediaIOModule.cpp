#include "CoreMediaIO/TavikCoreMediaIOModule.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "Core/StructuredConcurrency/FatalError.h"
#include "Platform/Folders/Folders.h"
#include "Platform/Log/Log.h"

#ifndef QUILLO_VERSION
#define QUILLO_VERSION "0.0.0"
#endif
#ifndef COREMEDIAIO_RESOURCE_DIR
#define COREMEDIAIO_RESOURCE_DIR ""
#endif

namespace CoreMediaIO {
namespace {

constexpr const char* kOwnLoggerName = "TavikCoreMediaIOLogger";
constexpr const char* kBundleName = "Core_CoreMediaIO.bundle";

struct ModuleState {
    std::mutex mutex;
    std::shared_ptr<Platform::Logger> ownLogger;
    std::weak_ptr<Platform::Logger> hostLogger;
    bool configured = false;
};

ModuleState& state() {
    static auto* s = new ModuleState; // never freed: destructors may log at exit
    return *s;
}

// The own logger writes to the process's log destinations; until the
// module's set-up gives it a level it writes nothing.
std::shared_ptr<Platform::Logger> makeOwnLogger() {
    auto logger = Platform::Log::logger(kOwnLoggerName);
    logger->setLevel(Platform::LogLevel::none);
    return logger;
}

std::shared_ptr<Platform::Logger> ownLoggerLocked(ModuleState& s) {
    if (!s.ownLogger)
        s.ownLogger = makeOwnLogger();
    return s.ownLogger;
}

} // namespace

std::shared_ptr<Platform::Logger> TavikCoreMediaIOModule::logger() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (auto host = s.hostLogger.lock())
        return host;
    return ownLoggerLocked(s);
}

std::shared_ptr<Platform::Logger> mediaLogger() { return TavikCoreMediaIOModule::logger(); }

void TavikCoreMediaIOModule::setup(Platform::LogLevel logLevel, const std::shared_ptr<Platform::Logger>& logger) {
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.configured)
            return;
        s.configured = true;
        if (logger) {
            s.hostLogger = logger;
            return;
        }
    }
    _setupLogger(logLevel);
}

void TavikCoreMediaIOModule::_setupLogger(Platform::LogLevel logLevel) {
    std::shared_ptr<Platform::Logger> own;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        own = ownLoggerLocked(s);
    }
    own->setLevel(logLevel);
    own->logMessage(Platform::LogLevel::info, version());
}

void TavikCoreMediaIOModule::resetForTesting() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.configured = false;
    s.hostLogger.reset();
    s.ownLogger = makeOwnLogger();
}

std::string TavikCoreMediaIOModule::version(const nlohmann::json& info) {
    if (info.is_object()) {
        auto it = info.find("CFBundleShortVersionString");
        if (it != info.end() && it->is_string())
            return "TavikCoreMediaIO Version: " + it->get<std::string>();
    }
    return "TavikCoreMediaIO v.?.?";
}

std::string TavikCoreMediaIOModule::version() {
    static const nlohmann::json info = {{"CFBundleShortVersionString", QUILLO_VERSION}};
    return version(info);
}

std::vector<std::filesystem::path> resourceBundleCandidates() {
    std::vector<std::filesystem::path> out;
    if (auto exe = Platform::runningExecutable()) {
        out.push_back(exe->parent_path() / "share" / "quillo");
        out.push_back(exe->parent_path().parent_path() / "share" / "quillo");
    }
    if (*COREMEDIAIO_RESOURCE_DIR)
        out.emplace_back(COREMEDIAIO_RESOURCE_DIR);
    return out;
}

const std::filesystem::path& resourceBundle() {
    static const std::filesystem::path bundle = [] {
        for (const auto& candidate : resourceBundleCandidates()) {
            std::error_code ec;
            if (!std::filesystem::is_directory(candidate, ec))
                continue;
            auto path = candidate / kBundleName;
            if (std::filesystem::is_directory(path, ec))
                return path;
        }
        Core::fatalError("unable to find bundle named Core_CoreMediaIO");
    }();
    return bundle;
}

} // namespace CoreMediaIO
