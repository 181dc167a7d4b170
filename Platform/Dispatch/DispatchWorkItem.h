#pragma once

#include <functional>
#include <memory>

#include "Platform/Dispatch/DispatchTypes.h"

namespace Platform {

// A block of work that can be cancelled before it starts. Copies share one
// item (reference semantics): cancel a copy and the queued item is skipped.
//
//   DispatchWorkItem save([&] { store.save(); });
//   queue.asyncAfter(queue.clock()->now() + 1s, save);
//   save.cancel();   // the save does not run
class DispatchWorkItem {
public:
    explicit DispatchWorkItem(std::function<void()> block,
                              DispatchWorkItemFlags flags = DispatchWorkItemFlags::none);

    // Runs the block on this thread unless the item was cancelled. Exceptions
    // from the block pass through.
    void perform() const;

    // Keeps the item from starting; a run already under way finishes.
    void cancel() const;
    bool isCancelled() const;

    // Waits until the item has run once, or was cancelled and is not running.
    DispatchTimeoutResult wait(DispatchTimeInterval timeout) const;

    DispatchWorkItemFlags flags() const { return flags_; }

    bool operator==(const DispatchWorkItem& other) const { return state_ == other.state_; }

private:
    struct State;
    std::shared_ptr<State> state_;
    DispatchWorkItemFlags flags_;
};

} // namespace Platform
