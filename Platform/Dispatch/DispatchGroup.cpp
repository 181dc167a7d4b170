/*
 * Keeps a count of outstanding tasks and, when it falls to zero, wakes the blocked waiters and
 * submits the stored notifications to their queues. The count and the list live in one State,
 * shared by the handle copies and guarded by one mutex. Queues are called only after that mutex is
 * released.
 */
#include "Platform/Dispatch/DispatchGroup.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "Platform/Dispatch/CancellationWakeUp.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace Platform {

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable cv;
    long count = 0;
    std::vector<std::pair<DispatchQueue, std::function<void()>>> notifications;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() const {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void DispatchGroup::leave() const {
    std::vector<std::pair<DispatchQueue, std::function<void()>>> due;
    {
        std::lock_guard lock(state_->mutex);
        // Checked before the decrement, so the count never goes below zero.
        if (state_->count == 0)
            throw DispatchError(DispatchError::Code::unbalancedLeave,
                                "DispatchGroup::leave() was called more often than enter().");
        if (--state_->count > 0)
            return;
        // Taking the whole list under the lock hands each notification to one leave() only. With a
        // count of 2, the first leave() returns above at 1; the second reaches 0 and empties the
        // list.
        due.swap(state_->notifications);
    }
    state_->cv.notify_all();
    for (auto& [queue, work] : due)
        queue.async(std::move(work));
}

DispatchTimeoutResult DispatchGroup::wait(DispatchTimeInterval timeout) const {
    std::unique_lock lock(state_->mutex);
    bool done = state_->cv.wait_for(lock, timeout, [&] { return state_->count == 0; });
    return done ? DispatchTimeoutResult::success : DispatchTimeoutResult::timedOut;
}

DispatchTimeoutResult DispatchGroup::wait(DispatchTimeInterval timeout,
                                          const CancellationToken& token) const {
    detail::CancellationWakeUp<State> wakeUp(token, state_);

    std::unique_lock lock(state_->mutex);
    bool done = state_->cv.wait_for(lock, timeout, [&] { return state_->count == 0 || token.isCancelled(); });
    // The count is looked at before the token, so a finished group reports success even when the
    // token is cancelled too.
    if (state_->count == 0)
        return DispatchTimeoutResult::success;
    if (token.isCancelled())
        throw CancellationError();
    return done ? DispatchTimeoutResult::success : DispatchTimeoutResult::timedOut;
}

void DispatchGroup::notify(const DispatchQueue& queue, std::function<void()> work) const {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count > 0) {
            state_->notifications.emplace_back(queue, std::move(work));
            return;
        }
    }
    queue.async(std::move(work));
}

long DispatchGroup::count() const {
    std::lock_guard lock(state_->mutex);
    return state_->count;
}

} // namespace Platform
