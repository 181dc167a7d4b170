/*
 * Runs a small HTTP server on its own thread, so tests can exercise a client against scripted
 * replies. The constructor opens the socket and starts the thread; loop then takes connections one
 * at a time, records the method and path, asks the handler for a Reply and sends it. The handler
 * runs on the server thread, and the mutex guards the recorded requests that tests read from
 * theirs.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// A tiny HTTP/1.1 server on 127.0.0.1 for tests: one request per connection.
class LocalHTTPServer {
public:
    struct Reply {
        int status = 200;
        std::map<std::string, std::string> headers;
        std::string body;
    };
    using Handler = std::function<Reply(const std::string& method, const std::string& path)>;

    explicit LocalHTTPServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, which getsockname then reports.
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 16);
        // Started last: the socket already listens and every member is constructed, so url is
        // usable at once.
        thread_ = std::thread([this] { loop(); });
    }
    ~LocalHTTPServer() {
        // On Linux the shutdown makes a waiting accept fail, so loop leaves and join can return.
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void loop() {
        while (!stopping_) {
            int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) break;
            std::string request;
            char buf[4096];
            // Reads up to the blank line that ends the headers; a request may arrive in several
            // pieces.
            while (request.find("\r\n\r\n") == std::string::npos) {
                auto n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            std::istringstream line(request);
            std::string method, path;
            line >> method >> path;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(method + " " + path);
            }
            Reply reply = handler_(method, path);
            std::ostringstream out;
            out << "HTTP/1.1 " << reply.status << " X\r\n";
            // A length set by the handler is kept, so a HEAD reply can announce a size without
            // sending a body.
            bool hasLength = reply.headers.count("Content-Length") > 0;
            for (auto& [k, v] : reply.headers) out << k << ": " << v << "\r\n";
            if (!hasLength) out << "Content-Length: " << reply.body.size() << "\r\n";
            out << "Connection: close\r\n\r\n";
            if (method != "HEAD") out << reply.body;
            auto text = out.str();
            std::size_t sent = 0;
            while (sent < text.size()) {
                // send may take only part of the text; MSG_NOSIGNAL turns a closed peer into an
                // error instead of SIGPIPE.
                auto n = ::send(client, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(client);
        }
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};
