/*
 * Keeps a count of free units behind a mutex and blocks waiters until a unit, a timeout or a
 * cancellation arrives. A signal only raises the count; the waiter that gets through lowers it
 * itself under the same mutex, so a unit is not tied to a particular thread.
 */
#include "Platform/Dispatch/DispatchSemaphore.h"

#include "Platform/Dispatch/CancellationWakeUp.h"

#include <condition_variable>
#include <mutex>

namespace Platform {

struct DispatchSemaphore::State {
    std::mutex mutex;
    std::condition_variable cv;
    long value = 0;
    // Threads now inside a wait(). It gives signal() its result and tells a cancelled waiter
    // whether anyone is left to wake.
    long waiters = 0;
};

DispatchSemaphore::DispatchSemaphore(long value) : state_(std::make_shared<State>()) {
    if (value < 0)
        throw DispatchError(DispatchError::Code::invalidValue,
                            "A semaphore cannot start with a negative count.");
    state_->value = value;
}

bool DispatchSemaphore::signal() const {
    bool woke;
    {
        std::lock_guard lock(state_->mutex);
        ++state_->value;
        woke = state_->waiters > 0;
    }
    state_->cv.notify_one();
    return woke;
}

DispatchTimeoutResult DispatchSemaphore::wait(DispatchTimeInterval timeout) const {
    std::unique_lock lock(state_->mutex);
    ++state_->waiters;
    bool got = state_->cv.wait_for(lock, timeout, [&] { return state_->value > 0; });
    --state_->waiters;
    if (!got)
        return DispatchTimeoutResult::timedOut;
    // The predicate held and the mutex is still locked, so value is at least 1 here and cannot go
    // negative.
    --state_->value;
    return DispatchTimeoutResult::success;
}

DispatchTimeoutResult DispatchSemaphore::wait(DispatchTimeInterval timeout,
                                              const CancellationToken& token) const {
    detail::CancellationWakeUp<State> wakeUp(token, state_);

    std::unique_lock lock(state_->mutex);
    ++state_->waiters;
    state_->cv.wait_for(lock, timeout, [&] { return state_->value > 0 || token.isCancelled(); });
    --state_->waiters;
    // Say two threads wait at value 0: a signal makes it 1 and wakes the cancelled one, which
    // lowers waiters to 1 and wakes the other.
    if (token.isCancelled()) {
        // A signal's wake-up may have landed here; hand it on so the unit is not stranded.
        if (state_->value > 0 && state_->waiters > 0)
            state_->cv.notify_one();
        throw CancellationError();
    }
    if (state_->value == 0)
        return DispatchTimeoutResult::timedOut;
    --state_->value;
    return DispatchTimeoutResult::success;
}

long DispatchSemaphore::value() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
}

} // namespace Platform
