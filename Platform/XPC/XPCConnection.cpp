/*
 * Exchanges JSON messages with a service over a socket and matches each reply to its request by
 * number. Sending connects on demand, registers the handlers under a new id and writes one frame;
 * a reader thread per connection takes the entry out again when a reply arrives and calls its
 * handler. When the stream ends, the reader fails whatever is still pending, and the next send
 * connects anew. Invalidation is final: it fails the pending messages, wakes the reader and
 * refuses further connections.
 */
#include "Platform/XPC/XPCConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "Platform/XPC/XPCFraming.h"
#include "Platform/XPC/XPCServiceLauncher.h"
#include "Platform/XPC/XPCSocket.h"

namespace Platform {
namespace {

// Exactly one of the two handlers is called for an entry, by whoever removes it from the pending
// map.
struct Pending {
    XPCConnection::ReplyHandler reply;
    XPCConnection::ErrorHandler error;
};

// The finished flag is guarded by State::mutex; it means the thread is done with its socket,
// though it may still be running handlers.
struct Reader {
    std::thread thread;
    bool finished = false;
};

} // namespace

// Where two locks are needed, connectMutex is taken before mutex. The latter guards fd,
// invalidated, nextId, pending, readers and both handlers, and it is released before a handler is
// called, because handlers may use methods that lock it again.
struct XPCConnection::State {
    XPCServiceLocation location;
    std::shared_ptr<XPCServiceLauncher> launcher;

    std::mutex connectMutex; // one connection attempt at a time
    std::mutex writeMutex;   // frames never interleave
    mutable std::mutex mutex;
    int fd = -1;
    bool invalidated = false;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Pending> pending;
    std::list<Reader> readers;
    std::function<void()> interruptionHandler;
    std::function<void()> invalidationHandler;

    // Lookup and removal happen under one lock, so a reply, a failed write and a lost connection
    // cannot all answer the same message.
    std::optional<Pending> take(std::uint64_t id) {
        std::lock_guard lock(mutex);
        auto it = pending.find(id);
        if (it == pending.end())
            return std::nullopt;
        auto entry = std::move(it->second);
        pending.erase(it);
        return entry;
    }

    void deliver(const std::string& frame) {
        auto envelope = nlohmann::json::parse(frame, nullptr, false);
        // Frames that are not JSON objects or lack an unsigned id are dropped, as are ids no
        // longer pending. For message 1, {"id":1,"error":"x"} calls the error handler with "x",
        // while {"id":1} alone counts as a null reply.
        if (!envelope.is_object() || !envelope.contains("id") || !envelope["id"].is_number_unsigned())
            return;
        auto entry = take(envelope["id"].get<std::uint64_t>());
        if (!entry)
            return;
        if (auto error = envelope.find("error"); error != envelope.end())
            entry->error(
                XPCError(XPCError::Code::remoteError, error->is_string() ? error->get<std::string>() : ""));
        else
            entry->reply(envelope.value("reply", nlohmann::json()));
    }

    // Runs on the reader thread, and so do the handlers called from here. They must not throw: an
    // XPCError from a reply handler would end the connection, and other exceptions would leave the
    // thread and terminate the process.
    void read(int socket, Reader* self) {
        try {
            while (auto frame = XPCFraming::readFrame(socket))
                deliver(*frame);
        } catch (const XPCError&) {
            // A failed or bad stream ends this connection like an end of stream.
        }
        std::map<std::uint64_t, Pending> failed;
        bool interrupted = false;
        std::function<void()> onInterruption;
        {
            // Clearing fd and closing the socket under one lock keeps invalidate() from shutting
            // down a descriptor number that has since been reused.
            std::lock_guard lock(mutex);
            if (fd == socket) {
                fd = -1;
                failed.swap(pending);
                interrupted = !invalidated;
                onInterruption = interruptionHandler;
            }
            ::close(socket);
            self->finished = true;
        }
        const auto code =
            interrupted ? XPCError::Code::connectionInterrupted : XPCError::Code::connectionInvalid;
        for (auto& [id, entry] : failed)
            entry.error(XPCError(code, "The connection to " + location.serviceName + " ended"));
        if (interrupted && onInterruption)
            onInterruption();
    }

    // Joins reader threads that ended, except the calling one.
    void joinFinishedReaders(bool all) {
        std::list<Reader> done;
        {
            std::lock_guard lock(mutex);
            for (auto it = readers.begin(); it != readers.end();) {
                // A thread cannot join itself, which would otherwise happen when a handler calls
                // invalidate() on the reader thread.
                bool mine = it->thread.get_id() == std::this_thread::get_id();
                if ((it->finished || all) && !mine)
                    done.splice(done.end(), readers, it++);
                else
                    ++it;
            }
        }
        // Joining happens without the mutex, because a reader still needs it to finish its own
        // clean-up.
        for (auto& reader : done)
            reader.thread.join();
    }

    // The connected socket, connecting first when needed; -1 when unreachable.
    int connectedSocket() {
        std::lock_guard connecting(connectMutex);
        {
            std::lock_guard lock(mutex);
            if (invalidated || fd >= 0)
                return invalidated ? -1 : fd;
        }
        joinFinishedReaders(false);
        int socket = launcher ? launcher->connect(location) : XPCSocket::connectTo(location.socketPath);
        if (socket < 0)
            return -1;
        std::lock_guard lock(mutex);
        // The connection may have been invalidated while the connect was under way without the
        // mutex, so the new socket is dropped here instead of being published.
        if (invalidated) {
            ::close(socket);
            return -1;
        }
        fd = socket;
        // List elements keep their address when others are added or when they are spliced, so the
        // thread can hold a pointer to its own entry. The mutex stays held until the thread object
        // is stored, as joinFinishedReaders reads it under the same lock.
        auto& reader = readers.emplace_back();
        reader.thread = std::thread([this, socket, self = &reader] { read(socket, self); });
        return socket;
    }
};

XPCConnection::XPCConnection(XPCServiceLocation location, std::shared_ptr<XPCServiceLauncher> launcher)
    : state_(std::make_unique<State>()) {
    state_->location = std::move(location);
    state_->launcher = std::move(launcher);
}

XPCConnection::~XPCConnection() {
    invalidate();
    state_->joinFinishedReaders(true);
}

const XPCServiceLocation& XPCConnection::location() const {
    return state_->location;
}

void XPCConnection::setInterruptionHandler(std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    state_->interruptionHandler = std::move(handler);
}

void XPCConnection::setInvalidationHandler(std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    state_->invalidationHandler = std::move(handler);
}

bool XPCConnection::resume() {
    return state_->connectedSocket() >= 0;
}

void XPCConnection::sendMessage(const nlohmann::json& message, ReplyHandler reply, ErrorHandler error) {
    // Any failure to connect is reported through the error handler on the calling thread, before
    // this method returns.
    int socket = state_->connectedSocket();
    if (socket < 0) {
        if (isInvalidated())
            error(XPCError(XPCError::Code::connectionInvalid, "The connection was invalidated"));
        else
            error(XPCError(XPCError::Code::serviceUnavailable,
                           "The service " + state_->location.serviceName + " cannot be reached"));
        return;
    }
    std::uint64_t id;
    {
        // The entry is registered before the frame is written, since a quick reply could otherwise
        // arrive first and be dropped as unknown.
        std::lock_guard lock(state_->mutex);
        id = state_->nextId++;
        state_->pending.emplace(id, Pending{std::move(reply), std::move(error)});
    }
    try {
        std::lock_guard writing(state_->writeMutex);
        XPCFraming::writeFrame(socket, nlohmann::json{{"id", id}, {"message", message}}.dump());
    } catch (const XPCError& failure) {
        // The reader may have failed the message already; whoever takes it answers it.
        if (auto entry = state_->take(id))
            entry->error(failure);
    }
}

// Must not be called from a handler on the reader thread: that thread would be waiting for a reply
// only it can deliver, until the timeout.
nlohmann::json XPCConnection::sendMessageWithReplySync(const nlohmann::json& message,
                                                       std::chrono::milliseconds timeout) {
    // The error travels as a value, so no exception object is shared between threads.
    using Outcome = std::variant<nlohmann::json, XPCError>;
    // Shared ownership keeps the promise alive after a timeout, when the message is still pending
    // and a late reply may yet set it.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    sendMessage(
        message, [promise](const nlohmann::json& reply) { promise->set_value(Outcome(reply)); },
        [promise](const XPCError& error) { promise->set_value(Outcome(error)); });
    // The wait starts once sendMessage has returned, so time spent connecting and writing is not
    // counted.
    if (future.wait_for(timeout) != std::future_status::ready)
        throw XPCError(XPCError::Code::timedOut,
                       "No reply from " + state_->location.serviceName + " in time");
    auto outcome = future.get();
    if (auto* error = std::get_if<XPCError>(&outcome))
        throw *error;
    return std::get<nlohmann::json>(std::move(outcome));
}

void XPCConnection::invalidate() {
    std::map<std::uint64_t, Pending> failed;
    std::function<void()> onInvalidation;
    {
        std::lock_guard lock(state_->mutex);
        // Repeated calls do nothing, so the destructor can call this after an explicit
        // invalidation and the handler runs at most once.
        if (state_->invalidated)
            return;
        state_->invalidated = true;
        failed.swap(state_->pending);
        onInvalidation = std::move(state_->invalidationHandler);
        state_->interruptionHandler = nullptr;
        // The socket is only shut down, which wakes the reader from its blocking read; the reader
        // itself closes it.
        if (state_->fd >= 0)
            ::shutdown(state_->fd, SHUT_RDWR);
    }
    for (auto& [id, entry] : failed)
        entry.error(XPCError(XPCError::Code::connectionInvalid, "The connection was invalidated"));
    if (onInvalidation)
        onInvalidation();
    state_->joinFinishedReaders(true);
}

bool XPCConnection::isInvalidated() const {
    std::lock_guard lock(state_->mutex);
    return state_->invalidated;
}

} // namespace Platform
