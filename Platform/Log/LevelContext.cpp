#include "Platform/Log/LevelContext.h"

namespace Platform {
namespace {

thread_local std::optional<LogLevel> currentLevel;

} // namespace

LevelContext::LevelContext(LogLevel level) : previous_(currentLevel) {
    currentLevel = level;
}

LevelContext::~LevelContext() {
    currentLevel = previous_;
}

std::optional<LogLevel> LevelContext::current() {
    return currentLevel;
}

} // namespace Platform
