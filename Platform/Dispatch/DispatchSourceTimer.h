#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Dispatch/DispatchQueue.h"

namespace Platform {

// A one-shot or repeating timer whose event handler runs on a queue, timed by
// that queue's clock. Nothing fires before resume(). Copies share one timer;
// when the last copy goes away the timer is cancelled.
//
//   DispatchSourceTimer heartbeat(queue);
//   heartbeat.setEventHandler([&] { sendHeartbeat(); });
//   heartbeat.schedule(30s);          // every 30 s, first in 30 s
//   heartbeat.resume();
//
// Every deadline reached queues one handler call, so a handler slower than the
// interval falls behind. After a stall of the real clock, missed deadlines
// are skipped rather than fired in a burst.
class DispatchSourceTimer {
public:
    explicit DispatchSourceTimer(const DispatchQueue& queue);

    // First event at `deadline`, then every `repeating` (none: once).
    // `leeway` is how late the caller allows events to be; this implementation
    // fires at the deadline. Rescheduling replaces the previous schedule.
    void schedule(DispatchTime deadline, std::optional<DispatchTimeInterval> repeating = std::nullopt,
                  DispatchTimeInterval leeway = DispatchTimeInterval::zero()) const;
    // Every `interval`, the first one `interval` from now.
    void schedule(DispatchTimeInterval interval,
                  DispatchTimeInterval leeway = DispatchTimeInterval::zero()) const;

    void setEventHandler(std::function<void()> handler) const;
    // Starts delivering events; later calls do nothing.
    void resume() const;
    // Stops the timer for good and releases the handler. A handler call
    // already queued does not start; one already running finishes.
    void cancel() const;
    bool isCancelled() const;

    bool operator==(const DispatchSourceTimer& other) const { return owner_ == other.owner_; }

private:
    struct State;
    struct Owner;
    std::shared_ptr<Owner> owner_;
};

} // namespace Platform
