#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Platform/Log/Logger.h"

namespace Platform {

// A module's logger: the logger of `loggerName` from Log (so its lines reach
// the configured destinations) until the application or a test installs
// another one. Thread-safe. A module keeps one for the whole process and
// never destroys it, since destructors log at exit:
//   Platform::ModuleLogger& slot() {
//       static auto* instance = new Platform::ModuleLogger("MessageQueue");
//       return *instance;
//   }
class ModuleLogger {
public:
    // An empty name stands for the default logger.
    explicit ModuleLogger(std::string loggerName) : loggerName_(std::move(loggerName)) {}
    ModuleLogger(const ModuleLogger&) = delete;
    ModuleLogger& operator=(const ModuleLogger&) = delete;

    std::shared_ptr<Logger> logger() const;
    // nullptr goes back to the logger of the module's name.
    void setLogger(std::shared_ptr<Logger> logger);

private:
    const std::string loggerName_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<Logger> logger_;
};

} // namespace Platform
