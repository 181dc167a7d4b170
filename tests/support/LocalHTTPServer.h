#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for transfer tests, one request per
// connection, each served on its own thread. Answers come from a route table
// (404 for an unknown path) or from a handler. A reply can hold back the rest
// of its body after a first part until the test opens the gate.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace QuilloTest {

class LocalHTTPServer {
public:
    struct Reply {
        int status = 200;
        std::string body = {};
        // With a gate: bytes sent before waiting for it.
        std::size_t partBeforeGate = 0;
        bool gated = false;
        // Content-Length is added unless given here.
        std::map<std::string, std::string> headers = {};
    };
    using Route = Reply;
    using Handler = std::function<Reply(const std::string& method, const std::string& path)>;

    LocalHTTPServer() : LocalHTTPServer(Handler()) {}
    explicit LocalHTTPServer(Handler handler) : handler_(std::move(handler)) {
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

    LocalHTTPServer(const LocalHTTPServer&) = delete;
    LocalHTTPServer& operator=(const LocalHTTPServer&) = delete;

    void route(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(reply);
    }
    void openGate() {
        {
            std::lock_guard lock(mutex_);
            gateOpen_ = true;
        }
        cv_.notify_all();
    }
    // How often `path` was asked for.
    int requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        return counts_[path];
    }
    // Every request so far as "METHOD path", in arrival order.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return log_;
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
        std::istringstream line(request);
        std::string method, path;
        line >> method >> path;
        Reply reply{404, "not found"};
        {
            std::lock_guard lock(mutex_);
            ++counts_[path];
            log_.push_back(method + " " + path);
            if (auto it = routes_.find(path); it != routes_.end())
                reply = it->second;
        }
        cv_.notify_all();
        if (handler_)
            reply = handler_(method, path);
        const bool withBody = method != "HEAD";
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
        for (const auto& [name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        if (!reply.headers.count("Content-Length"))
            head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        sendAll(fd, head.data(), head.size());
        if (withBody) {
            std::size_t sent = 0;
            if (reply.gated) {
                sent = std::min(reply.partBeforeGate, reply.body.size());
                sendAll(fd, reply.body.data(), sent);
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return gateOpen_; });
            }
            sendAll(fd, reply.body.data() + sent, reply.body.size() - sent);
        }
        // Half-close and drain, so that the client reads the whole answer
        // instead of a reset for bytes it sent that we never read.
        ::shutdown(fd, SHUT_WR);
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    }

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, Reply> routes_;
    std::map<std::string, int> counts_;
    std::vector<std::string> log_;
    std::vector<std::thread> workers_;
    bool gateOpen_ = false;
    bool stopping_ = false;
};

} // namespace QuilloTest
