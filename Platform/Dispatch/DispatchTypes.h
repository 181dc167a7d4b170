#pragma once

#include <string>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/QuilloError.h"

namespace Platform {

// A point in time on a queue's clock, e.g. `queue.clock()->now() + 500ms`.
using DispatchTime = Clock::TimePoint;
// A span of time; any std::chrono duration converts to it.
using DispatchTimeInterval = Clock::Duration;

// What a bounded wait ended with.
enum class DispatchTimeoutResult { success, timedOut };

// How a work item runs on a concurrent queue. A barrier item waits until the
// items before it have finished and runs alone; items after it wait for it.
// On a serial queue every item is exclusive anyway.
enum class DispatchWorkItemFlags { none, barrier };

// Misuse of the dispatch layer that would otherwise deadlock or corrupt state.
class DispatchError : public QuilloError {
public:
    enum class Code {
        // sync (or a main-queue pump) from a thread that already runs on that queue.
        deadlock,
        // DispatchGroup::leave() without a matching enter().
        unbalancedLeave,
        // A negative initial semaphore count.
        invalidValue,
    };

    DispatchError(Code code, const std::string& description) : QuilloError(description), code_(code) {}
    Code code() const noexcept { return code_; }

private:
    Code code_;
};

} // namespace Platform
