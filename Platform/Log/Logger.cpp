#include "Platform/Log/Logger.h"

#include <spdlog/logger.h>

#include "Platform/Log/LevelContext.h"

namespace Platform {

Logger::Logger(std::string name, std::shared_ptr<spdlog::logger> backend, LogLevel level)
    : name_(std::move(name)), backend_(std::move(backend)), level_(level) {
    backend_->set_level(toSpdlogLevel(level));
}

void Logger::setLevel(LogLevel level) {
    level_.store(level, std::memory_order_relaxed);
    // Keeps code that writes to the spdlog logger directly in step.
    backend_->set_level(toSpdlogLevel(level));
}

void Logger::write(LogLevel level, const std::source_location& where, const std::string& text) {
    LevelContext context(level);
    backend_->log(
        spdlog::source_loc{where.file_name(), static_cast<int>(where.line()), where.function_name()},
        toSpdlogLevel(level), text);
}

void Logger::flush() {
    backend_->flush();
}

std::string componentPrefix(std::string_view component) {
    std::string prefix;
    prefix.reserve(component.size() + 3);
    prefix += '[';
    prefix += component;
    prefix += "] ";
    return prefix;
}

} // namespace Platform
