#include "Platform/Network/NetworkMonitor.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace Platform {
namespace {

NetworkInterfaceType typeOf(const std::string& name) {
    std::error_code ec;
    if (std::filesystem::exists("/sys/class/net/" + name + "/wireless", ec))
        return NetworkInterfaceType::wifi;
    if (name.rfind("wwan", 0) == 0 || name.rfind("ppp", 0) == 0)
        return NetworkInterfaceType::cellular;
    if (name.rfind("en", 0) == 0 || name.rfind("eth", 0) == 0)
        return NetworkInterfaceType::wiredEthernet;
    return NetworkInterfaceType::other;
}

int rank(NetworkInterfaceType t) {
    switch (t) {
    case NetworkInterfaceType::wiredEthernet:
        return 0;
    case NetworkInterfaceType::wifi:
        return 1;
    case NetworkInterfaceType::cellular:
        return 2;
    case NetworkInterfaceType::other:
        return 3;
    case NetworkInterfaceType::loopback:
        return 4;
    }
    return 5;
}

} // namespace

NetworkPath NetlinkPathSource::currentPath() {
    NetworkPath path;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return path;
    std::map<std::string, NetworkInterfaceType> usable;
    for (auto* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !a->ifa_name)
            continue;
        const auto flags = a->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK))
            continue;
        const auto family = a->ifa_addr->sa_family;
        if (family == AF_INET6) {
            auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr))
                continue; // not routable
        } else if (family != AF_INET) {
            continue;
        }
        usable.emplace(a->ifa_name, typeOf(a->ifa_name));
    }
    freeifaddrs(list);
    for (auto& [name, type] : usable)
        path.availableInterfaces.push_back(type);
    std::stable_sort(path.availableInterfaces.begin(), path.availableInterfaces.end(),
                     [](auto a, auto b) { return rank(a) < rank(b); });
    path.satisfied = !path.availableInterfaces.empty();
    return path;
}

NetlinkPathSource::~NetlinkPathSource() {
    stop();
}

void NetlinkPathSource::start(std::function<void(const NetworkPath&)> update) {
    std::lock_guard lock(mutex_);
    if (thread_.joinable())
        return;
    int sock = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (sock >= 0) {
        sockaddr_nl addr{};
        addr.nl_family = AF_NETLINK;
        addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(sock);
            sock = -1;
        }
    }
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    int stopFd = stopFd_;
    thread_ = std::thread([sock, stopFd, update] {
        update(currentPath());
        if (sock < 0)
            return; // no netlink: the first answer stays
        char buffer[8192];
        while (true) {
            pollfd fds[2] = {{sock, POLLIN, 0}, {stopFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents)
                break;
            if (fds[0].revents & POLLIN) {
                bool relevant = false;
                // Drain everything queued, then compute the path once.
                while (true) {
                    auto n = ::recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n <= 0)
                        break;
                    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, static_cast<unsigned>(n));
                         h = NLMSG_NEXT(h, n)) {
                        switch (h->nlmsg_type) {
                        case RTM_NEWADDR:
                        case RTM_DELADDR:
                        case RTM_NEWLINK:
                        case RTM_DELLINK:
                            relevant = true;
                            break;
                        default:
                            break;
                        }
                    }
                }
                if (relevant)
                    update(currentPath());
            }
        }
        ::close(sock);
    });
}

void NetlinkPathSource::stop() {
    std::thread t;
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable())
            return;
        std::uint64_t one = 1;
        [[maybe_unused]] auto w = ::write(stopFd_, &one, sizeof one);
        t = std::move(thread_);
    }
    t.join();
    ::close(stopFd_);
    stopFd_ = -1;
}

namespace {
constinit Platform::SharedInstance<NetworkMonitor> sharedMonitor("NetworkMonitor");
}

NetworkMonitor& NetworkMonitor::shared() {
    return sharedMonitor.get();
}

Platform::SharedInstance<NetworkMonitor>::Installation NetworkMonitor::installShared() {
    return sharedMonitor.install([] { return std::make_unique<NetworkMonitor>(); });
}

NetworkMonitor::NetworkMonitor(std::unique_ptr<NetworkPathSource> source, NotificationCenter* center)
    : source_(std::move(source)), center_(center) {}

NetworkMonitor::~NetworkMonitor() {
    *alive_ = false;
    if (source_)
        source_->stop();
    queue_.sync([] {});
}

void NetworkMonitor::startMonitoring() {
    if (started_ || !source_)
        return;
    started_ = true;
    auto alive = alive_;
    source_->start([this, alive](const NetworkPath& path) {
        queue_.async([this, alive, path] {
            if (*alive)
                handlePathUpdate(path);
        });
    });
}

std::optional<NetworkInterfaceType> NetworkMonitor::connectionType() const {
    std::lock_guard lock(typeMutex_);
    return connectionType_;
}

void NetworkMonitor::handlePathUpdate(const NetworkPath& path) {
    isConnected_ = path.satisfied;
    {
        std::lock_guard lock(typeMutex_);
        connectionType_ =
            path.availableInterfaces.empty() ? std::nullopt : std::optional(path.availableInterfaces.front());
    }
    auto* center = center_;
    DispatchQueue::main().async([center] { center->post(kNetworkStatusChangedNotification); });
}

} // namespace Platform
