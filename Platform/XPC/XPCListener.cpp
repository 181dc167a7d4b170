#include "Platform/XPC/XPCListener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "Platform/XPC/XPCFraming.h"
#include "Platform/XPC/XPCSocket.h"

namespace Platform {
namespace {

struct Session {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> finished{false};
};

nlohmann::json answer(const XPCListener::Handler& handler, const nlohmann::json& request) {
    nlohmann::json reply = {{"id", request.value("id", nlohmann::json())}};
    try {
        reply["reply"] = handler(request.value("message", nlohmann::json()));
    } catch (const std::exception& error) {
        reply["error"] = error.what();
    }
    return reply;
}

} // namespace

struct XPCListener::State {
    std::filesystem::path socketPath;
    Handler handler;
    PeerPolicy policy;

    std::mutex mutex;
    int listenFd = -1;
    bool stopping = false;
    std::thread acceptThread;
    std::list<Session> sessions;

    void serve(Session& session) {
        try {
            while (auto frame = XPCFraming::readFrame(session.fd)) {
                auto request = nlohmann::json::parse(*frame, nullptr, false);
                if (!request.is_object())
                    break; // not our protocol: drop the peer
                XPCFraming::writeFrame(session.fd, answer(handler, request).dump());
            }
        } catch (const XPCError&) {
            // The peer went away or sent a bad frame; the session ends either way.
        }
        ::shutdown(session.fd, SHUT_RDWR);
        session.finished = true;
    }

    // Joins sessions whose peers left; called with the mutex held.
    void reapFinishedSessions() {
        for (auto it = sessions.begin(); it != sessions.end();) {
            if (it->finished) {
                it->thread.join();
                ::close(it->fd);
                it = sessions.erase(it);
            } else {
                ++it;
            }
        }
    }

    void acceptLoop() {
        for (;;) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard lock(mutex);
            if (stopping) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE)
                    continue;
                return;
            }
            reapFinishedSessions();
            auto peer = XPCSocket::peerUser(fd);
            if (!peer || !policy(*peer)) {
                ::close(fd);
                continue;
            }
            auto& session = sessions.emplace_back();
            session.fd = fd;
            session.thread = std::thread([this, &session] { serve(session); });
        }
    }
};

XPCListener::XPCListener(std::filesystem::path socketPath, Handler handler)
    : XPCListener(std::move(socketPath), std::move(handler), [](uid_t peer) { return peer == ::geteuid(); }) {
}

XPCListener::XPCListener(std::filesystem::path socketPath, Handler handler, PeerPolicy policy)
    : state_(std::make_shared<State>()) {
    state_->socketPath = std::move(socketPath);
    state_->handler = std::move(handler);
    state_->policy = std::move(policy);
}

XPCListener::~XPCListener() {
    invalidate();
}

void XPCListener::resume() {
    std::lock_guard lock(state_->mutex);
    if (state_->listenFd >= 0 || state_->stopping)
        return;
    state_->listenFd = XPCSocket::listenAt(state_->socketPath);
    state_->acceptThread = std::thread([state = state_.get()] { state->acceptLoop(); });
}

void XPCListener::invalidate() {
    std::thread acceptThread;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping)
            return;
        state_->stopping = true;
        if (state_->listenFd >= 0)
            ::shutdown(state_->listenFd, SHUT_RDWR);
        for (auto& session : state_->sessions)
            ::shutdown(session.fd, SHUT_RDWR);
        acceptThread = std::move(state_->acceptThread);
    }
    if (acceptThread.joinable())
        acceptThread.join();
    // No new sessions can start now; the running ones see their sockets shut.
    for (auto& session : state_->sessions) {
        session.thread.join();
        ::close(session.fd);
    }
    state_->sessions.clear();
    if (state_->listenFd >= 0) {
        ::close(state_->listenFd);
        state_->listenFd = -1;
        ::unlink(state_->socketPath.c_str());
    }
}

int XPCListener::serveUntilStandardInputCloses(const std::filesystem::path& socketPath, Handler handler) {
    XPCListener listener(socketPath, std::move(handler));
    try {
        listener.resume();
    } catch (const XPCError&) {
        return 1;
    }
    char buffer[256];
    while (true) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    listener.invalidate();
    return 0;
}

} // namespace Platform
