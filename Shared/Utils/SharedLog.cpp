#include "Shared/Utils/SharedLog.h"

#include <mutex>

#include "Platform/Log/Logger.h"
#include "Shared/Modules/SharedModule.h"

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

// The two level lists are the same, in the same order.
Platform::LogLevel toPlatform(SharedLogLevel level) {
    return static_cast<Platform::LogLevel>(static_cast<int>(level));
}

} // namespace

void setSharedLogSink(SharedLogSink sink) {
    std::lock_guard lock(sinkMutex());
    customSink() = std::move(sink);
}

bool sharedLogEnabled(SharedLogLevel level) noexcept {
    {
        std::lock_guard lock(sinkMutex());
        if (customSink())
            return true;
    }
    auto logger = SharedModule::logger();
    return logger && logger->shouldLog(toPlatform(level));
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
        if (auto logger = SharedModule::logger())
            logger->logMessage(toPlatform(level), message);
    } catch (...) {
        // Logging never throws: a sink that fails loses this line only.
    }
}

} // namespace Shared
