#include "Platform/Log/LogLevel.h"

#include <array>
#include <cctype>

namespace Platform {
namespace {

constexpr std::array<std::string_view, 10> names = {"verbose", "debug",  "info",  "notice",    "warning",
                                                    "error",   "severe", "alert", "emergency", "none"};

} // namespace

std::string_view toString(LogLevel level) {
    auto index = static_cast<std::size_t>(level);
    return index < names.size() ? names[index] : "none";
}

std::optional<LogLevel> logLevelFromString(std::string_view text) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto name = names[i];
        if (name.size() != text.size())
            continue;
        bool equal = true;
        for (std::size_t c = 0; c < name.size() && equal; ++c)
            equal = std::tolower(static_cast<unsigned char>(text[c])) == name[c];
        if (equal)
            return static_cast<LogLevel>(i);
    }
    return std::nullopt;
}

spdlog::level::level_enum toSpdlogLevel(LogLevel level) {
    switch (level) {
    case LogLevel::verbose:
        return spdlog::level::trace;
    case LogLevel::debug:
        return spdlog::level::debug;
    case LogLevel::info:
    case LogLevel::notice:
        return spdlog::level::info;
    case LogLevel::warning:
        return spdlog::level::warn;
    case LogLevel::error:
        return spdlog::level::err;
    case LogLevel::severe:
    case LogLevel::alert:
    case LogLevel::emergency:
        return spdlog::level::critical;
    case LogLevel::none:
        return spdlog::level::off;
    }
    return spdlog::level::off;
}

} // namespace Platform
