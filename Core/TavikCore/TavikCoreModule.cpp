#include "Core/TavikCore/TavikCoreModule.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include "Platform/Folders/Folders.h"
#include "Platform/Log/Log.h"

#ifndef QUILLO_VERSION
#define QUILLO_VERSION "0.0.0"
#endif
#ifndef CORE_RESOURCE_DIR
#define CORE_RESOURCE_DIR ""
#endif

namespace Core {
namespace {

constexpr const char* kNotice = " - (c) Tavik. All rights reserved.";

// Forwards to the process's log destinations as they are when the line is written.
class SystemLogDestination : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        auto system = Platform::Log::logger("TavikCoreLogger.systemDestination");
        for (auto& sink : system->backend()->sinks())
            if (sink->should_log(msg.level))
                sink->log(msg);
    }
    void flush_() override {}
};

struct ModuleState {
    std::mutex mutex;
    std::shared_ptr<Platform::Logger> defaultLogger;
    std::weak_ptr<Platform::Logger> injected;
    bool hasInjected = false;
    bool configured = false;
};

ModuleState& state() {
    static ModuleState s;
    return s;
}

std::shared_ptr<Platform::Logger> makeDefaultLogger() {
    auto backend = std::make_shared<spdlog::logger>("TavikCoreLogger");
    backend->set_level(spdlog::level::trace);
    return std::make_shared<Platform::Logger>("TavikCoreLogger", backend, Platform::LogLevel::verbose);
}

std::filesystem::path executableFolder() {
    if (auto exe = Platform::runningExecutable())
        return exe->parent_path();
    std::error_code ec;
    return std::filesystem::current_path(ec);
}

} // namespace

std::shared_ptr<Platform::Logger> TavikCoreModule::defaultLogger() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.defaultLogger)
        s.defaultLogger = makeDefaultLogger();
    return s.defaultLogger;
}

void TavikCoreModule::setup(Platform::LogLevel logLevel, const std::shared_ptr<Platform::Logger>& logger) {
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.configured)
            return;
        s.configured = true;
        if (logger) {
            s.injected = logger;
            s.hasInjected = true;
            return;
        }
    }
    _setupLogger(logLevel);
}

void TavikCoreModule::_setupLogger(Platform::LogLevel logLevel) {
    auto logger = defaultLogger();
    auto destination = std::make_shared<SystemLogDestination>();
    destination->set_level(spdlog::level::trace);
    logger->backend()->sinks().push_back(destination);
    logger->setLevel(logLevel);
    logger->logMessage(Platform::LogLevel::info, versionBanner());
}

void TavikCoreModule::resetForTesting() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.configured = false;
    s.injected.reset();
    s.hasInjected = false;
    s.defaultLogger = makeDefaultLogger();
}

std::string TavikCoreModule::versionBanner(const nlohmann::json& info) {
    if (info.is_object()) {
        auto it = info.find("CFBundleShortVersionString");
        if (it != info.end() && it->is_string())
            return "TavikCore Version: " + it->get<std::string>() + kNotice;
    }
    return std::string("TavikCore v.?.?") + kNotice;
}

std::string TavikCoreModule::versionBanner() {
    static const nlohmann::json info = {{"CFBundleShortVersionString", QUILLO_VERSION}};
    return versionBanner(info);
}

std::shared_ptr<Platform::Logger> coreLogger() {
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.hasInjected)
            if (auto logger = s.injected.lock())
                return logger;
    }
    return TavikCoreModule::defaultLogger();
}

ResourceBundle::ResourceBundle(std::filesystem::path root) : root_(std::move(root)) {
    std::ifstream in(root_ / "Localizable.json");
    if (!in)
        return;
    const auto table = nlohmann::json::parse(in, nullptr, false);
    if (!table.is_object())
        return;
    for (const auto& [key, value] : table.items())
        if (value.is_string())
            strings_.emplace(key, value.get<std::string>());
}

std::filesystem::path ResourceBundle::url(const std::string& name, const std::string& extension,
                                          const std::string& subdirectory) const {
    auto path = root_;
    if (!subdirectory.empty())
        path /= subdirectory;
    path /= extension.empty() ? name : name + "." + extension;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? path : std::filesystem::path();
}

std::string ResourceBundle::localizedString(const std::string& key) const {
    auto it = strings_.find(key);
    return it != strings_.end() ? it->second : key;
}

std::vector<std::filesystem::path> coreResourceBundleCandidates() {
    auto exe = executableFolder();
    std::vector<std::filesystem::path> places{exe.parent_path() / "share" / "quillo" / "Core_Core.bundle"};
    if (std::string(CORE_RESOURCE_DIR).size())
        places.push_back(std::filesystem::path(CORE_RESOURCE_DIR) / "Core_Core.bundle");
    places.push_back(exe / "Core_Core.bundle");
    return places;
}

const ResourceBundle& coreResourceBundle() {
    static const ResourceBundle bundle = [] {
        for (const auto& place : coreResourceBundleCandidates()) {
            std::error_code ec;
            if (std::filesystem::is_directory(place, ec))
                return ResourceBundle(place);
        }
        std::fputs("unable to find bundle named Core_Core\n", stderr);
        std::abort();
    }();
    return bundle;
}

std::string localizedCoreString(const std::string& english, const char* /*comment*/) {
    return coreResourceBundle().localizedString(english);
}

} // namespace Core
