#include "Platform/XPC/XPCServiceLauncher.h"

#include <thread>

#include "Platform/Process/PipedProcess.h"
#include "Platform/XPC/XPCSocket.h"

namespace Platform {

XPCServiceLauncher::XPCServiceLauncher(std::chrono::milliseconds startTimeout)
    : startTimeout_(startTimeout) {}

XPCServiceLauncher::~XPCServiceLauncher() = default;

namespace {

// Waits until the service answers at its socket; -1 when its process ended
// first or the deadline passed.
int waitUntilListening(const PipedProcess& process, const XPCServiceLocation& location,
                       std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::milliseconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        if (int fd = XPCSocket::connectTo(location.socketPath); fd >= 0)
            return fd;
        if (!process.isRunning())
            return -1;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return -1;
}

} // namespace

int XPCServiceLauncher::connect(const XPCServiceLocation& location) {
    if (int fd = XPCSocket::connectTo(location.socketPath); fd >= 0)
        return fd;
    // One start at a time per launcher, so concurrent clients do not start a
    // service twice.
    std::lock_guard lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + startTimeout_;
    auto& process = processes_[location.serviceName];
    // A process of ours that still runs is starting up, or ending.
    if (process && process->isRunning())
        if (int fd = waitUntilListening(*process, location, deadline); fd >= 0)
            return fd;
    ProcessConfiguration configuration;
    configuration.executable = location.executable.string();
    configuration.arguments = location.arguments;
    configuration.arguments.push_back("--socket");
    configuration.arguments.push_back(location.socketPath.string());
    process.reset();
    try {
        process = std::make_unique<PipedProcess>(configuration);
    } catch (const ProcessError&) {
        return -1;
    }
    ++launches_[location.serviceName];
    return waitUntilListening(*process, location, deadline);
}

bool XPCServiceLauncher::terminate(const std::string& serviceName) {
    std::unique_ptr<PipedProcess> process;
    {
        std::lock_guard lock(mutex_);
        auto it = processes_.find(serviceName);
        if (it == processes_.end() || !it->second || !it->second->isRunning())
            return false;
        process = std::move(it->second);
    }
    process->terminate();
    return true;
}

std::optional<pid_t> XPCServiceLauncher::processIdentifier(const std::string& serviceName) const {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(serviceName);
    if (it == processes_.end() || !it->second || !it->second->isRunning())
        return std::nullopt;
    return it->second->processIdentifier();
}

int XPCServiceLauncher::launchCount(const std::string& serviceName) const {
    std::lock_guard lock(mutex_);
    auto it = launches_.find(serviceName);
    return it == launches_.end() ? 0 : it->second;
}

} // namespace Platform
