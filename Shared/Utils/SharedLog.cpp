#include "Shared/Utils/SharedLog.h"

#include <mutex>

#include <spdlog/spdlog.h>

namespace Shared {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
SharedLogSink& customSink() {
    static SharedLogSink s;
    return s;
}

spdlog::level::level_enum toSpd(SharedLogLevel level) {
    switch (level) {
    case SharedLogLevel::verbose: return spdlog::level::trace;
    case SharedLogLevel::debug: return spdlog::level::debug;
    case SharedLogLevel::info:
    case SharedLogLevel::notice: return spdlog::level::info;
    case SharedLogLevel::warning: return spdlog::level::warn;
    case SharedLogLevel::error: return spdlog::level::err;
    default: return spdlog::level::critical;
    }
}

} // namespace

void setSharedLogSink(SharedLogSink sink) {
    std::lock_guard lock(sinkMutex());
    customSink() = std::move(sink);
}

bool sharedLogEnabled(SharedLogLevel level) noexcept {
    {
        std::lock_guard lock(sinkMutex());
        if (customSink()) return true;
    }
    auto logger = spdlog::default_logger_raw();
    return logger && logger->should_log(toSpd(level));
}

void sharedLog(SharedLogLevel level, const std::string& message) noexcept {
    try {
        SharedLogSink sink;
        {
            std::lock_guard lock(sinkMutex());
            sink = customSink();
        }
        if (sink) {
            sink(level, message);
            return;
        }
        if (auto logger = spdlog::default_logger_raw()) logger->log(toSpd(level), message);
    } catch (...) {
    }
}

} // namespace Shared
