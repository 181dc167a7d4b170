#pragma once

#include <memory>
#include <mutex>

#include "Platform/Foundation/Cancellation.h"

namespace Platform::detail {

// While alive, cancelling the token wakes every wait on the state's condition
// variable, so a cancellable wait notices at once instead of at its time-out.
// State needs a `mutex` and a `cv`.
template <typename State> class CancellationWakeUp {
public:
    CancellationWakeUp(const CancellationToken& token, const std::shared_ptr<State>& state) : token_(token) {
        std::weak_ptr<State> weak = state;
        id_ = token_.onCancel([weak] {
            if (auto s = weak.lock()) {
                // Taking the lock orders the notification after a waiter's predicate check.
                { std::lock_guard lock(s->mutex); }
                s->cv.notify_all();
            }
        });
    }
    ~CancellationWakeUp() { token_.removeCallback(id_); }
    CancellationWakeUp(const CancellationWakeUp&) = delete;
    CancellationWakeUp& operator=(const CancellationWakeUp&) = delete;

private:
    const CancellationToken& token_;
    CancellationToken::Registration id_;
};

} // namespace Platform::detail
