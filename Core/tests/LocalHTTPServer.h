#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for transfer tests. Each route answers
// with a status and a body; a route can hold back the rest of its body after
// a first part until the test opens its gate.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace CoreTest {

class LocalHTTPServer {
public:
    struct Route {
        int status = 200;
        std::string body;
        // With a gate: bytes sent before waiting for it.
        std::size_t partBeforeGate = 0;
        bool gated = false;
    };

    LocalHTTPServer() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listenFd_, 32) != 0)
            throw std::runtime_error("test server cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~LocalHTTPServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            gateOpen_ = true;
        }
        cv_.notify_all();
        ::shutdown(listenFd_, SHUT_RDWR);
        acceptor_.join();
        ::close(listenFd_);
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& w : workers)
            w.join();
    }

    void route(const std::string& path, Route route) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(route);
    }
    void openGate() {
        {
            std::lock_guard lock(mutex_);
            gateOpen_ = true;
        }
        cv_.notify_all();
    }
    int requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        return counts_[path];
    }
    // Waits (bounded) until `path` was asked for `n` times.
    bool waitForRequests(const std::string& path, int n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return counts_[path] >= n; });
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void acceptLoop() {
        for (;;) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::lock_guard lock(mutex_);
            if (stopping_) {
                ::close(fd);
                return;
            }
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    static void sendAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    void serve(int fd) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const auto start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        Route route{404, "not found"};
        {
            std::lock_guard lock(mutex_);
            ++counts_[path];
            if (auto it = routes_.find(path); it != routes_.end())
                route = it->second;
        }
        cv_.notify_all();
        std::string head = "HTTP/1.1 " + std::to_string(route.status) +
                           " X\r\nContent-Length: " + std::to_string(route.body.size()) +
                           "\r\nConnection: close\r\n\r\n";
        sendAll(fd, head.data(), head.size());
        std::size_t sent = 0;
        if (route.gated) {
            sent = std::min(route.partBeforeGate, route.body.size());
            sendAll(fd, route.body.data(), sent);
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return gateOpen_; });
        }
        sendAll(fd, route.body.data() + sent, route.body.size() - sent);
        ::shutdown(fd, SHUT_WR);
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    }

    int listenFd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> counts_;
    std::vector<std::thread> workers_;
    bool gateOpen_ = false;
    bool stopping_ = false;
};

} // namespace CoreTest
