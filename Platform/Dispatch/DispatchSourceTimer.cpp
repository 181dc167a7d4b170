/*
 * Runs a handler on a queue at a deadline, once or repeatedly. arm() asks the queue's clock for a
 * wake-up, and fire() answers it by queuing the handler and arming the next one. Wake-ups and
 * queued blocks carry only a weak reference and the generation they were made for, so they do
 * nothing once the timer is gone, rescheduled or cancelled. schedule() and resume() may come in
 * either order, since arm() waits for both; cancel() is final.
 */
#include "Platform/Dispatch/DispatchSourceTimer.h"

#include <mutex>

namespace Platform {

struct DispatchSourceTimer::State : std::enable_shared_from_this<State> {
    explicit State(DispatchQueue q) : queue(std::move(q)) {}

    DispatchQueue queue;
    std::mutex mutex;
    std::function<void()> handler;
    std::optional<DispatchTime> deadline;
    std::optional<DispatchTimeInterval> interval;
    bool resumed = false;
    bool cancelled = false;
    // Bumped by every schedule() and cancel(), so wake-ups of an old schedule do nothing.
    std::uint64_t generation = 0;
    std::optional<Clock::WakeUpId> wakeUp;

    // Registers the next wake-up; called with the mutex held.
    void arm() {
        if (!resumed || cancelled || !deadline)
            return;
        std::weak_ptr<State> weak = weak_from_this();
        auto gen = generation;
        wakeUp = queue.clock()->wakeAt(*deadline, [weak, gen] {
            if (auto self = weak.lock())
                self->fire(gen);
        });
    }

    // The mutex is released on the way, so other threads may change the state before this returns.
    // Callers bump the generation first, which stops a wake-up that is already running and can no
    // longer be cancelled.
    void disarm(std::unique_lock<std::mutex>& lock) {
        if (!wakeUp)
            return;
        auto id = *wakeUp;
        wakeUp.reset();
        // The clock takes its own lock; never nest it inside ours.
        lock.unlock();
        queue.clock()->cancelWakeUp(id);
        lock.lock();
    }

    void fire(std::uint64_t gen) {
        std::lock_guard lock(mutex);
        if (cancelled || gen != generation || !deadline)
            return;
        wakeUp.reset();
        std::weak_ptr<State> weak = weak_from_this();
        queue.async([weak, gen] {
            auto self = weak.lock();
            if (!self)
                return;
            std::function<void()> handler;
            {
                std::lock_guard lock(self->mutex);
                if (self->cancelled || gen != self->generation)
                    return;
                // Read when the block runs, so a handler replaced since the timer fired takes
                // effect. The copy is called without the mutex, which lets it call cancel() or
                // schedule() on its own timer.
                handler = self->handler;
            }
            if (handler)
                handler();
        });
        // A zero interval would divide by zero below, so zero and negative ones count as one-shot.
        if (interval && *interval > DispatchTimeInterval::zero()) {
            auto next = *deadline + *interval;
            const auto now = queue.clock()->now();
            // Missed ticks are skipped but the spacing is kept: with deadline 10, interval 5 and
            // now 27, next starts at 15, gains (12 / 5 + 1) * 5 = 15 and becomes 30.
            if (next <= now)
                next += ((now - next) / *interval + 1) * *interval;
            deadline = next;
            arm();
        } else {
            deadline.reset();
        }
    }
};

// Cancels the timer when the last handle goes away.
struct DispatchSourceTimer::Owner {
    explicit Owner(std::shared_ptr<State> s) : state(std::move(s)) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    std::shared_ptr<State> state;
    ~Owner() {
        std::unique_lock lock(state->mutex);
        state->cancelled = true;
        ++state->generation;
        auto handler = std::move(state->handler);
        state->disarm(lock);
        // The explicit unlock matters: handler is declared after lock and so destroyed first,
        // which would otherwise release its captures under the mutex.
        lock.unlock();
    }
};

DispatchSourceTimer::DispatchSourceTimer(const DispatchQueue& queue)
    : owner_(std::make_shared<Owner>(std::make_shared<State>(queue))) {}

void DispatchSourceTimer::schedule(DispatchTime deadline, std::optional<DispatchTimeInterval> repeating,
                                   DispatchTimeInterval) const {
    auto& s = *owner_->state;
    std::unique_lock lock(s.mutex);
    if (s.cancelled)
        return;
    ++s.generation;
    s.disarm(lock);
    s.deadline = deadline;
    s.interval = repeating;
    s.arm();
}

void DispatchSourceTimer::schedule(DispatchTimeInterval interval, DispatchTimeInterval leeway) const {
    schedule(owner_->state->queue.clock()->now() + interval, interval, leeway);
}

void DispatchSourceTimer::setEventHandler(std::function<void()> handler) const {
    // Declared before the lock, so the old handler is destroyed after the mutex is released.
    std::function<void()> previous;
    std::lock_guard lock(owner_->state->mutex);
    if (owner_->state->cancelled)
        return;
    previous = std::move(owner_->state->handler);
    owner_->state->handler = std::move(handler);
}

void DispatchSourceTimer::resume() const {
    auto& s = *owner_->state;
    std::lock_guard lock(s.mutex);
    if (s.resumed || s.cancelled)
        return;
    s.resumed = true;
    s.arm();
}

void DispatchSourceTimer::cancel() const {
    auto& s = *owner_->state;
    std::function<void()> released;
    std::unique_lock lock(s.mutex);
    if (s.cancelled)
        return;
    s.cancelled = true;
    ++s.generation;
    released = std::move(s.handler);
    s.disarm(lock);
    lock.unlock();
}

bool DispatchSourceTimer::isCancelled() const {
    std::lock_guard lock(owner_->state->mutex);
    return owner_->state->cancelled;
}

} // namespace Platform
