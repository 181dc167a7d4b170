#include "Platform/Foundation/Cancellation.h"

#include <vector>

namespace Platform {

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
    std::vector<Callback> toRun;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled)
            return;
        state_->cancelled = true;
        for (auto& [id, cb] : state_->callbacks)
            toRun.push_back(std::move(cb));
        state_->callbacks.clear();
    }
    state_->cv.notify_all();
    // Outside the lock, so a callback may use the token.
    for (auto& cb : toRun)
        cb();
}

bool CancellationToken::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

void CancellationToken::throwIfCancelled() const {
    if (isCancelled())
        throw CancellationError();
}

CancellationToken::Registration CancellationToken::onCancel(Callback callback) const {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled) {
            auto id = state_->nextId++;
            state_->callbacks.emplace(id, std::move(callback));
            return id;
        }
    }
    callback();
    return 0;
}

void CancellationToken::removeCallback(Registration id) const {
    std::lock_guard lock(state_->mutex);
    state_->callbacks.erase(id);
}

bool CancellationToken::waitForCancellation(std::chrono::nanoseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, timeout, [&] { return state_->cancelled; });
}

} // namespace Platform
