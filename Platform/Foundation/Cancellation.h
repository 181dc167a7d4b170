#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "Platform/Foundation/QuilloError.h"

namespace Platform {

// Thrown by cooperative work that noticed its token was cancelled.
class CancellationError : public QuilloError {
public:
    CancellationError() : QuilloError("The operation was cancelled.") {}
};

// A shared cancellation flag. Copies share one state: cancelling any copy
// cancels them all. Cancellation cannot be undone.
class CancellationToken {
public:
    using Callback = std::function<void()>;
    using Registration = std::uint64_t;

    CancellationToken();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancellationError when cancelled.
    void throwIfCancelled() const;

    // Runs callback once on cancellation (at once, on this thread, when already
    // cancelled). The returned id removes it again.
    Registration onCancel(Callback callback) const;
    void removeCallback(Registration id) const;

    // Blocks until cancelled or until the time-out passed; true when cancelled.
    bool waitForCancellation(std::chrono::nanoseconds timeout) const;

    // A token that shares this one's state is the same token.
    bool operator==(const CancellationToken& other) const { return state_ == other.state_; }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool cancelled = false;
        Registration nextId = 1;
        std::map<Registration, Callback> callbacks;
    };
    std::shared_ptr<State> state_;
};

} // namespace Platform
