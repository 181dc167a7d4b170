#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "Platform/XPC/XPCError.h"
#include "Platform/XPC/XPCServiceLocation.h"

namespace Platform {

class XPCServiceLauncher;

// The client side of one connection to a service. It connects at the first
// message (starting the service through the launcher when one is given and
// nothing answers). When the service goes away, outstanding messages fail
// with connectionInterrupted, the interruption handler runs and the next
// message connects again. After invalidate() every message fails with
// connectionInvalid; the invalidation handler runs once.
//
// Replies and errors arrive on the connection's reader thread (which this
// object owns and joins), or on the sending thread when the message could
// not be sent. Exactly one of a message's two handlers runs, once. The
// connection must not be destroyed from inside one of its handlers.
class XPCConnection {
public:
    using ReplyHandler = std::function<void(const nlohmann::json& reply)>;
    using ErrorHandler = std::function<void(const XPCError& error)>;

    explicit XPCConnection(XPCServiceLocation location,
                           std::shared_ptr<XPCServiceLauncher> launcher = nullptr);
    ~XPCConnection();
    XPCConnection(const XPCConnection&) = delete;
    XPCConnection& operator=(const XPCConnection&) = delete;

    const XPCServiceLocation& location() const;

    void setInterruptionHandler(std::function<void()> handler);
    void setInvalidationHandler(std::function<void()> handler);

    // Connects now rather than at the first message; false when the service
    // cannot be reached.
    bool resume();
    void sendMessage(const nlohmann::json& message, ReplyHandler reply, ErrorHandler error);
    // Waits for the reply; throws XPCError (timedOut when none came in time).
    nlohmann::json sendMessageWithReplySync(const nlohmann::json& message, std::chrono::milliseconds timeout);
    void invalidate();
    bool isInvalidated() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace Platform
