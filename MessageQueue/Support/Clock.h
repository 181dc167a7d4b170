#pragma once
#include "Platform/Foundation/Cancellation.h"
#include <chrono>
#include <memory>

namespace MessageQueue {

// Time as the queue and the pools see it; tests replace it so that no test
// waits for real retry, back-off or heartbeat durations.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }
    // Sleeps for the duration; false when the token was cancelled first.
    virtual bool sleep(std::chrono::nanoseconds duration, const Platform::CancellationToken& token) {
        return !token.waitForCancellation(duration);
    }
    // The real time a wait of `requested` may block (a test clock shortens it).
    virtual std::chrono::nanoseconds realTimeout(std::chrono::nanoseconds requested) const {
        return requested;
    }

    static std::shared_ptr<Clock> system() {
        static auto instance = std::make_shared<Clock>();
        return instance;
    }
};

} // namespace MessageQueue
