#pragma once

#include <optional>
#include <string_view>

#include <spdlog/common.h>

namespace Platform {

// The system's log levels, least to most severe; `none` switches a logger off.
enum class LogLevel { verbose, debug, info, notice, warning, error, severe, alert, emergency, none };

// "verbose", "debug", "info", "notice", "warning", "error", "severe", "alert", "emergency", "none".
std::string_view toString(LogLevel level);
// Parses those names, ignoring case; anything else gives none.
std::optional<LogLevel> logLevelFromString(std::string_view text);

// spdlog has fewer levels: notice shares info, and severe, alert and emergency
// share critical. Loggers filter on the full set themselves.
spdlog::level::level_enum toSpdlogLevel(LogLevel level);

} // namespace Platform
