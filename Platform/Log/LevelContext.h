#pragma once

#include <optional>

#include "Platform/Log/LogLevel.h"

namespace Platform {

// The level of the line being written on this thread. Our loggers write
// synchronously, so the pattern's %* flag can name the full level (spdlog
// itself only knows the coarser one).
class LevelContext {
public:
    explicit LevelContext(LogLevel level);
    ~LevelContext();
    LevelContext(const LevelContext&) = delete;
    LevelContext& operator=(const LevelContext&) = delete;

    static std::optional<LogLevel> current();

private:
    std::optional<LogLevel> previous_;
};

} // namespace Platform
