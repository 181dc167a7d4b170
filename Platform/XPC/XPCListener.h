#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "Platform/XPC/XPCError.h"

namespace Platform {

// The service side: accepts connections on a Unix-domain socket and answers
// each message with its handler's reply. Only peers of the same user are
// accepted (SO_PEERCRED); others are closed at once. Each connection is
// served in order by a thread this listener owns; invalidate() (or the
// destructor) closes every connection and joins every thread.
class XPCListener {
public:
    // Runs on a connection's thread; a thrown exception becomes the reply's
    // error (its what()).
    using Handler = std::function<nlohmann::json(const nlohmann::json& message)>;
    // Whether a peer with this user id may connect.
    using PeerPolicy = std::function<bool(uid_t peer)>;

    XPCListener(std::filesystem::path socketPath, Handler handler);
    XPCListener(std::filesystem::path socketPath, Handler handler, PeerPolicy policy);
    ~XPCListener();
    XPCListener(const XPCListener&) = delete;
    XPCListener& operator=(const XPCListener&) = delete;

    // Binds the socket and starts accepting. Throws XPCError(serviceUnavailable).
    void resume();
    // Stops accepting, closes every connection, joins every thread and removes
    // the socket file.
    void invalidate();

    // Serves `socketPath` until standard input ends (the parent that started
    // the service closed its pipe or went away). The body of a service's main.
    static int serveUntilStandardInputCloses(const std::filesystem::path& socketPath, Handler handler);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace Platform
