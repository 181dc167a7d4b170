#pragma once

#include <functional>
#include <memory>

#include "Platform/Dispatch/DispatchTypes.h"
#include "Platform/Foundation/Cancellation.h"

namespace Platform {

class DispatchQueue;

// Tracks a set of tasks: enter() before each, leave() after it, and learn when
// all are done with notify() or a bounded wait(). Copies share one group.
// queue.async(group, work) enters and leaves for you.
class DispatchGroup {
public:
    DispatchGroup();

    void enter() const;
    // Throws DispatchError(unbalancedLeave) without a matching enter().
    void leave() const;

    // Waits until no task is outstanding.
    DispatchTimeoutResult wait(DispatchTimeInterval timeout) const;
    // Same, throwing CancellationError once `token` is cancelled.
    DispatchTimeoutResult wait(DispatchTimeInterval timeout, const CancellationToken& token) const;

    // Submits `work` to `queue` once no task is outstanding (at once when the
    // group is empty). Each notification runs once.
    void notify(const DispatchQueue& queue, std::function<void()> work) const;

    // Tasks entered and not yet left.
    long count() const;

    bool operator==(const DispatchGroup& other) const { return state_ == other.state_; }

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace Platform
