#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/sinks/sink.h>

#include "Platform/Foundation/QuilloError.h"
#include "Platform/Log/LogLevel.h"
#include "Platform/Log/Logger.h"

namespace Platform {

// The log's destinations could not be set up (for example, an unwritable file).
class LogError : public QuilloError {
public:
    enum class Code { cannotOpenFile };
    LogError(Code code, std::string description) : QuilloError(std::move(description)), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

struct LogConfiguration {
    bool console = true;                           // standard error, coloured on a terminal
    std::optional<std::filesystem::path> filePath; // a rotating log file when set
    std::size_t maxFileSize = 10 * 1024 * 1024;    // bytes before the file rotates
    std::size_t maxFiles = 5;                      // rotated files kept beside the current one
    LogLevel defaultLevel = LogLevel::info;        // level of loggers created from now on
    // spdlog pattern; %* is the level's name ("notice", "severe", ...).
    std::string pattern = "[%Y-%m-%d %H:%M:%S.%e] [%n] [%*] %v";
    std::vector<spdlog::sink_ptr> extraSinks; // further destinations
};

// The process's logging: one set of destinations shared by every logger.
// Until configure() is called, lines go to standard error.
class Log {
public:
    // Replaces the destinations of every logger, existing and future. On
    // failure the previous destinations stay; throws LogError.
    static void configure(const LogConfiguration& configuration);

    // The logger of that name (a module's), created on first use at the
    // configured default level. The same name gives the same logger.
    static std::shared_ptr<Logger> logger(const std::string& name);

    // The back-end's default logger (also spdlog's default logger).
    static std::shared_ptr<Logger> defaultLogger();

    // Writes out what the destinations buffer.
    static void flush();
};

} // namespace Platform
