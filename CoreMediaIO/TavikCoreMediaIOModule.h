#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Log/Logger.h"

namespace CoreMediaIO {

// The media module's logging set-up, version banner and module logger.
class TavikCoreMediaIOModule {
public:
    TavikCoreMediaIOModule() = delete;

    // Effective on the first call only. A host logger is held weakly; without
    // one the module's own logger gets a destination at `logLevel` and logs the banner.
    static void setup(Platform::LogLevel logLevel, const std::shared_ptr<Platform::Logger>& logger = nullptr);

    static std::string version();
    // The banner for a given information dictionary of the code bundle.
    static std::string version(const nlohmann::json& codeBundleInfo);

    // The host logger while it lives, else the module's own "TavikCoreMediaIOLogger".
    static std::shared_ptr<Platform::Logger> logger();

    // Forgets the set-up so tests can run it again.
    static void resetForTesting();

private:
    static void _setupLogger(Platform::LogLevel logLevel);
};

// Shorthand for TavikCoreMediaIOModule::logger().
std::shared_ptr<Platform::Logger> mediaLogger();

// The module's resource bundle folder "Core_CoreMediaIO.bundle"; stops the
// process when none of the candidate folders holds it.
const std::filesystem::path& resourceBundle();
std::vector<std::filesystem::path> resourceBundleCandidates();

} // namespace CoreMediaIO
