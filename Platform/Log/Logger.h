#pragma once

#include <atomic>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>
#include <fmt/std.h>

#include "Platform/Log/LogLevel.h"

namespace spdlog {
class logger;
}

namespace Platform {

// A compile-time checked fmt format string together with the call site.
template <typename... Args> struct LogFormat {
    template <typename S>
    requires std::is_convertible_v<const S&, std::string_view>
    consteval LogFormat(const S& text, std::source_location where = std::source_location::current())
        : format(text), location(where) {}

    fmt::format_string<Args...> format;
    std::source_location location;
};

// The level operations shared by Logger and ComponentLogger. The message is
// formatted only when the level is written; logging never throws.
template <typename Derived> class LogMethods {
public:
    template <typename... Args>
    void log(LogLevel level, LogFormat<std::type_identity_t<Args>...> format, Args&&... args) {
        auto& self = static_cast<Derived&>(*this);
        if (!self.shouldLog(level))
            return;
        try {
            self.write(level, format.location, fmt::format(format.format, std::forward<Args>(args)...));
        } catch (...) {
            // Logging never throws: a line that cannot be formatted or written is lost.
        }
    }

    // A message that is already text (not a format string).
    void logMessage(LogLevel level, std::string_view message,
                    std::source_location where = std::source_location::current()) {
        auto& self = static_cast<Derived&>(*this);
        if (!self.shouldLog(level))
            return;
        try {
            self.write(level, where, std::string(message));
        } catch (...) {
            // Logging never throws: a line that cannot be written is lost.
        }
    }

    // Calls build() for the text only when the level is written.
    template <typename F>
    requires std::is_invocable_v<F&>
    void logLazy(LogLevel level, F&& build, std::source_location where = std::source_location::current()) {
        auto& self = static_cast<Derived&>(*this);
        if (!self.shouldLog(level))
            return;
        try {
            self.write(level, where, std::string(build()));
        } catch (...) {
            // Logging never throws: a line that cannot be built or written is lost.
        }
    }

#define PLATFORM_LOG_LEVEL_METHOD(method)                                                                    \
    template <typename... Args>                                                                              \
    void method(LogFormat<std::type_identity_t<Args>...> format, Args&&... args) {                           \
        log<Args...>(LogLevel::method, format, std::forward<Args>(args)...);                                 \
    }
    PLATFORM_LOG_LEVEL_METHOD(verbose)
    PLATFORM_LOG_LEVEL_METHOD(debug)
    PLATFORM_LOG_LEVEL_METHOD(info)
    PLATFORM_LOG_LEVEL_METHOD(notice)
    PLATFORM_LOG_LEVEL_METHOD(warning)
    PLATFORM_LOG_LEVEL_METHOD(error)
    PLATFORM_LOG_LEVEL_METHOD(severe)
    PLATFORM_LOG_LEVEL_METHOD(alert)
    PLATFORM_LOG_LEVEL_METHOD(emergency)
#undef PLATFORM_LOG_LEVEL_METHOD
};

// One named logger (usually a module's) with its own level, writing to the
// destinations configured through Log. Obtain it with Log::logger(name).
// Thread-safe.
class Logger : public LogMethods<Logger> {
public:
    Logger(std::string name, std::shared_ptr<spdlog::logger> backend, LogLevel level);

    const std::string& name() const { return name_; }
    LogLevel level() const { return level_.load(std::memory_order_relaxed); }
    void setLevel(LogLevel level);
    bool shouldLog(LogLevel level) const { return level != LogLevel::none && level >= this->level(); }

    // Writes the finished text unconditionally at `level`.
    void write(LogLevel level, const std::source_location& where, const std::string& text);
    void flush();

    // The spdlog logger behind this one.
    const std::shared_ptr<spdlog::logger>& backend() const { return backend_; }

private:
    std::string name_;
    std::shared_ptr<spdlog::logger> backend_;
    std::atomic<LogLevel> level_;
};

// The text that starts a component's log lines: "[Component] ".
std::string componentPrefix(std::string_view component);

// A component's view of a logger: every line it writes begins with
// "[Component] ", and the level is the logger's.
class ComponentLogger : public LogMethods<ComponentLogger> {
public:
    ComponentLogger(std::shared_ptr<Logger> logger, std::string_view component)
        : logger_(std::move(logger)), prefix_(componentPrefix(component)) {}

    bool shouldLog(LogLevel level) const { return logger_ && logger_->shouldLog(level); }
    void write(LogLevel level, const std::source_location& where, const std::string& text) {
        logger_->write(level, where, prefix_ + text);
    }
    const std::shared_ptr<Logger>& logger() const { return logger_; }

private:
    std::shared_ptr<Logger> logger_;
    std::string prefix_;
};

} // namespace Platform
