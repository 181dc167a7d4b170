#pragma once

#include <memory>

#include "Platform/Dispatch/DispatchTypes.h"
#include "Platform/Foundation/Cancellation.h"

namespace Platform {

// A counting semaphore. wait() takes one unit, signal() returns one. A wait
// that times out or is cancelled takes nothing, so the count stays exact.
// Copies share one semaphore.
class DispatchSemaphore {
public:
    // Throws DispatchError(invalidValue) for a negative value.
    explicit DispatchSemaphore(long value = 0);

    // Returns one unit; true when a waiting thread was woken for it.
    bool signal() const;

    DispatchTimeoutResult wait(DispatchTimeInterval timeout) const;
    // Same; throws CancellationError (taking nothing) once `token` is
    // cancelled, also when a unit is available at that moment.
    DispatchTimeoutResult wait(DispatchTimeInterval timeout, const CancellationToken& token) const;

    // Units available now.
    long value() const;

    bool operator==(const DispatchSemaphore& other) const { return state_ == other.state_; }

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace Platform
