#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <sys/types.h>

#include "Platform/XPC/XPCServiceLocation.h"

namespace Platform {

class PipedProcess;

// Starts services on demand and owns the processes it started: a service
// whose socket nobody answers is started from its executable and waited for
// until it listens. The service serves until its standard input closes, so
// destroying the launcher (or this process ending) ends every service it
// started; the destructor also reaps them.
class XPCServiceLauncher {
public:
    explicit XPCServiceLauncher(std::chrono::milliseconds startTimeout = std::chrono::seconds(10));
    ~XPCServiceLauncher();
    XPCServiceLauncher(const XPCServiceLauncher&) = delete;
    XPCServiceLauncher& operator=(const XPCServiceLauncher&) = delete;

    // A socket connected to the service, starting it first when needed;
    // -1 when it could not be reached in time. The caller owns the socket.
    int connect(const XPCServiceLocation& location);

    // Ends the service process this launcher started (SIGTERM, then SIGKILL
    // after the grace period), for a service that stopped answering; the next
    // connect starts it again. False when no process of ours runs.
    bool terminate(const std::string& serviceName);

    // How many times a service process was started (a restart counts again).
    int launchCount(const std::string& serviceName) const;

    // The process of the service this launcher started, none when it does not run.
    std::optional<pid_t> processIdentifier(const std::string& serviceName) const;

private:
    std::chrono::milliseconds startTimeout_;
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<PipedProcess>> processes_;
    std::map<std::string, int> launches_;
};

} // namespace Platform
