#include "Platform/Log/ModuleLogger.h"

#include "Platform/Log/Log.h"

namespace Platform {

std::shared_ptr<Logger> ModuleLogger::logger() const {
    std::lock_guard lock(mutex_);
    if (!logger_)
        logger_ = loggerName_.empty() ? Log::defaultLogger() : Log::logger(loggerName_);
    return logger_;
}

void ModuleLogger::setLogger(std::shared_ptr<Logger> logger) {
    std::lock_guard lock(mutex_);
    logger_ = std::move(logger);
}

} // namespace Platform
