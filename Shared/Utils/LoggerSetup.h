#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <spdlog/sinks/sink.h>

#include "Platform/Foundation/QuilloError.h"
#include "Platform/Log/LogLevel.h"
#include "Platform/Log/Logger.h"

namespace Shared {

// Component loggers that write a log file of their own per launch.
struct Logger {
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { cannotSetupLogger };
        Errors() : QuilloError("cannotSetupLogger"), code_(Code::cannotSetupLogger) {}
        Code code() const { return code_; }

    private:
        Code code_;
    };

    // "<identifier>Logger", writing only to its own file (no other destination).
    static std::shared_ptr<Platform::Logger> create(const std::string& identifier, Platform::LogLevel level);
    // "default" and unknown names give none; "verbose", "debug", "error" their level.
    static std::optional<Platform::LogLevel> logLevel(const std::string& name);
    // <logs folder>/<identifier>-<yyyy-MM-ddTHH:mm:ss.SSS>Z.log, created empty.
    static std::string prepareLogFile(const std::string& identifier);
    static spdlog::sink_ptr makeFileDestination(const std::string& identifier, Platform::LogLevel level,
                                                const std::string& path);
    // $XDG_STATE_HOME (or ~/.local/state), then "Logs", then "TAVIK"; none without a home.
    static std::optional<std::filesystem::path> logsFolder();
    // Display name of a level: "Verbose", "Debug", ...
    static std::string displayName(Platform::LogLevel level);
};

} // namespace Shared
