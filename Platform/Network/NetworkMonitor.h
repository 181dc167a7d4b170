#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/SharedInstance.h"
#include "Platform/NotificationCenter/NotificationCenter.h"

namespace Platform {

enum class NetworkInterfaceType { other, wifi, cellular, wiredEthernet, loopback };

// What the machine's network looks like at one moment.
struct NetworkPath {
    bool satisfied = false;
    std::vector<NetworkInterfaceType> availableInterfaces; // usable interfaces, best first
};

// Watches the machine's network path and announces every change.
class NetworkPathSource {
public:
    virtual ~NetworkPathSource() = default;
    // Calls update with the current path now and after every change, until stop().
    virtual void start(std::function<void(const NetworkPath&)> update) = 0;
    virtual void stop() = 0;
};

// Linux: address and link changes through a netlink route socket; the path
// is computed from the interfaces that are up, running and addressed.
class NetlinkPathSource : public NetworkPathSource {
public:
    NetlinkPathSource() = default;
    ~NetlinkPathSource() override;
    void start(std::function<void(const NetworkPath&)> update) override;
    void stop() override;
    // The current path from getifaddrs and /sys/class/net.
    static NetworkPath currentPath();

private:
    std::thread thread_;
    int stopFd_ = -1;
    std::mutex mutex_;
};

inline constexpr const char* kNetworkStatusChangedNotification = "networkStatusChanged";

// The application-wide network monitor: isConnected and connectionType of the
// last path, and "networkStatusChanged" posted on the main queue after every update.
class NetworkMonitor {
public:
    // The application's monitor, made on first use over netlink. Its owner
    // (the application's runtime) installs it and stops it at the end;
    // throws Platform::SharedInstanceError while none is installed.
    static NetworkMonitor& shared();
    [[nodiscard]] static Platform::SharedInstance<NetworkMonitor>::Installation installShared();

    explicit NetworkMonitor(std::unique_ptr<NetworkPathSource> source = std::make_unique<NetlinkPathSource>(),
                            NotificationCenter* center = &NotificationCenter::defaultCenter());
    ~NetworkMonitor();

    void startMonitoring();
    bool isConnected() const { return isConnected_.load(); }
    std::optional<NetworkInterfaceType> connectionType() const;

    // Applies one path update (runs on the "NetworkMonitor" queue).
    void handlePathUpdate(const NetworkPath& path);
    const DispatchQueue& queue() const { return queue_; }

private:
    std::unique_ptr<NetworkPathSource> source_;
    NotificationCenter* center_;
    DispatchQueue queue_{"NetworkMonitor"};
    std::atomic<bool> isConnected_{true};
    mutable std::mutex typeMutex_;
    std::optional<NetworkInterfaceType> connectionType_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    bool started_ = false;
};

} // namespace Platform
