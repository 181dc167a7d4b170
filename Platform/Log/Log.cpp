#include "Platform/Log/Log.h"

#include <map>
#include <mutex>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "Platform/Log/LevelContext.h"

namespace Platform {
namespace {

constexpr const char* defaultLoggerName = "Quillo";

LogLevel fromSpdlog(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::trace:
        return LogLevel::verbose;
    case spdlog::level::debug:
        return LogLevel::debug;
    case spdlog::level::info:
        return LogLevel::info;
    case spdlog::level::warn:
        return LogLevel::warning;
    case spdlog::level::err:
        return LogLevel::error;
    case spdlog::level::critical:
        return LogLevel::severe;
    default:
        return LogLevel::none;
    }
}

// %*: the name of the line's level.
class LevelNameFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        auto name = toString(LevelContext::current().value_or(fromSpdlog(message.level)));
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelNameFlag>();
    }
};

std::unique_ptr<spdlog::formatter> makeFormatter(const std::string& pattern) {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelNameFlag>('*').set_pattern(pattern);
    return formatter;
}

struct State {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> destinations =
        std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::map<std::string, std::shared_ptr<Logger>, std::less<>> loggers;
    std::shared_ptr<Logger> defaultLogger;
    LogLevel defaultLevel = LogLevel::info;

    State() {
        auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
        console->set_formatter(makeFormatter(LogConfiguration().pattern));
        destinations->set_sinks({console});
        defaultLogger =
            std::make_shared<Logger>(defaultLoggerName, makeBackend(defaultLoggerName), defaultLevel);
        spdlog::set_default_logger(defaultLogger->backend());
    }

    std::shared_ptr<spdlog::logger> makeBackend(const std::string& name) const {
        auto backend = std::make_shared<spdlog::logger>(name, destinations);
        // Lines from info up reach the file at once; chattier levels are buffered.
        backend->flush_on(spdlog::level::info);
        return backend;
    }
};

State& state() {
    // Never destroyed, so that objects logging from their destructors at exit stay safe.
    static State* instance = new State();
    return *instance;
}

} // namespace

void Log::configure(const LogConfiguration& configuration) {
    std::vector<spdlog::sink_ptr> sinks;
    if (configuration.console)
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    if (configuration.filePath) {
        try {
            sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                configuration.filePath->string(), configuration.maxFileSize, configuration.maxFiles));
        } catch (const std::exception& e) {
            throw LogError(LogError::Code::cannotOpenFile,
                           "Cannot open the log file " + configuration.filePath->string() + ": " + e.what());
        }
    }
    for (const auto& sink : configuration.extraSinks)
        if (sink)
            sinks.push_back(sink);
    for (const auto& sink : sinks)
        sink->set_formatter(makeFormatter(configuration.pattern));

    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.destinations->flush();
    s.destinations->set_sinks(std::move(sinks));
    s.defaultLevel = configuration.defaultLevel;
}

std::shared_ptr<Logger> Log::logger(const std::string& name) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (name.empty() || name == defaultLoggerName)
        return s.defaultLogger;
    auto it = s.loggers.find(name);
    if (it != s.loggers.end())
        return it->second;
    auto logger = std::make_shared<Logger>(name, s.makeBackend(name), s.defaultLevel);
    s.loggers.emplace(name, logger);
    return logger;
}

std::shared_ptr<Logger> Log::defaultLogger() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.defaultLogger;
}

void Log::flush() {
    state().destinations->flush();
}

} // namespace Platform
