/*
 * Blocks a caller until a matching event, the timer or a cancellation ends the wait. All three
 * race for one claim on a shared state, and the winner stores the outcome and wakes the caller.
 * The sink is in place before the caller's work starts, and the callbacks are withdrawn on the way
 * out.
 */
#include "Shared/DDD/EventBus.h"

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "Shared/DDD/ResumeOnce.h"

namespace Shared {
namespace {

struct WaitState {
    ResumeOnce once;
    std::mutex mutex;
    std::condition_variable resumed;
    bool done = false;
    EventPtr event;
    std::exception_ptr error;

    void resume(EventPtr found, std::exception_ptr failure) {
        {
            std::lock_guard guard(mutex);
            event = std::move(found);
            error = std::move(failure);
            done = true;
        }
        resumed.notify_all();
    }
};

} // namespace

Platform::Clock::Duration EventBus::timeOutDuration(double seconds) {
    // The negated test also catches not-a-number, for which every comparison is false.
    if (!(seconds > 0))
        return Platform::Clock::Duration::zero();
    double nanoseconds = std::trunc(seconds * 1'000'000'000.0);
    constexpr auto maxCount = std::numeric_limits<Platform::Clock::Duration::rep>::max();
    // As a double, a 64-bit maximum rounds up to 2^63, so `>=` is needed to keep the cast below in
    // range. 1.5 seconds passes and gives 1,500,000,000.
    if (!std::isfinite(nanoseconds) || nanoseconds >= static_cast<double>(maxCount))
        return Platform::Clock::Duration(maxCount);
    return Platform::Clock::Duration(static_cast<Platform::Clock::Duration::rep>(nanoseconds));
}

EventPtr EventBus::waitForMatchingEvent(std::optional<double> timeOut, Matcher matches, StartWork startWork,
                                        Platform::CancellationToken token) {
    // The callbacks share ownership, so one that is still running after the wait has returned
    // finds the state alive.
    auto state = std::make_shared<WaitState>();
    auto timerClock = clock();
    std::optional<Platform::Clock::WakeUpId> timer;

    auto subscription = eventPublisher().sink([state, matches = std::move(matches)](const EventPtr& event) {
        if (!event || !matches(*event))
            return;
        if (state->once.claim())
            state->resume(event, nullptr);
    });

    if (timeOut) {
        Platform::Clock::TimePoint deadline;
        auto duration = timeOutDuration(*timeOut);
        auto now = timerClock->now();
        // Comparing the remaining range first avoids overflow in `now + duration`; a huge time-out
        // becomes the latest time point.
        deadline = (Platform::Clock::TimePoint::max() - now < duration) ? Platform::Clock::TimePoint::max()
                                                                        : now + duration;
        timer = timerClock->wakeAt(deadline, [state] {
            if (state->once.claim())
                state->resume(nullptr, std::make_exception_ptr(EventBusErrors::timeOut()));
        });
    }
    auto cancellation = token.onCancel([state] {
        if (state->once.claim())
            state->resume(nullptr, std::make_exception_ptr(Platform::CancellationError()));
    });

    auto cleanUp = [&] {
        token.removeCallback(cancellation);
        if (timer)
            timerClock->cancelWakeUp(*timer);
        subscription.cancel();
    };

    if (startWork) {
        try {
            startWork();
        } catch (...) {
            // Taking the claim turns a late match, timer or cancellation into a no-op before the
            // work's own exception leaves.
            state->once.claim();
            cleanUp();
            throw;
        }
    }

    {
        std::unique_lock lock(state->mutex);
        // The predicate covers an outcome that arrived during startWork, before this thread began
        // to wait, as well as spurious wake-ups.
        state->resumed.wait(lock, [&] { return state->done; });
    }
    cleanUp();
    if (state->error)
        std::rethrow_exception(state->error);
    return state->event;
}

} // namespace Shared
