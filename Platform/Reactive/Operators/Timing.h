/*
 * Moves a publisher's values onto a dispatch queue, either straight away or after a wait measured
 * by that queue's clock. Each subscription builds its own operator object, which sits between the
 * upstream and the downstream subscriber. Upstream calls update the operator's state under its
 * mutex, and blocks on the queue do the emitting with the mutex released. Debounce and throttle
 * also register clock wake-ups; a wake-up hops to the queue, where the operator checks that it
 * still applies before sending what is waiting.
 */
#pragma once

#include <mutex>
#include <optional>

#include "Platform/Reactive/Operators/OperatorSubscriber.h"
#include "Platform/Reactive/Publisher.h"

namespace Platform {

namespace detail {

template <typename T>
class ReceiveOnSubscriber final : public OperatorSubscriber<T, T>,
                                  public std::enable_shared_from_this<ReceiveOnSubscriber<T>> {
public:
    ReceiveOnSubscriber(DispatchQueue queue, std::shared_ptr<Subscriber<T>> down)
        : OperatorSubscriber<T, T>(std::move(down)), queue_(std::move(queue)) {}

    void receive(const T& value) override {
        if (!this->isActive())
            return;
        // The reference is only good for this call, so the block copies the value, and it holds
        // the operator so that it still exists when the queue gets to it. Completion takes the
        // same queue, which keeps it behind earlier values if the queue is serial.
        queue_.async([self = this->shared_from_this(), value] { self->emit(value); });
    }
    void receive(const Completion& completion) override {
        if (!this->isActive())
            return;
        queue_.async([self = this->shared_from_this(), completion] { self->complete(completion); });
    }

private:
    DispatchQueue queue_;
};

// Shared by debounce and throttle: one pending clock wake-up at a time.
class WakeUpSlot {
public:
    explicit WakeUpSlot(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}
    const std::shared_ptr<Clock>& clock() const { return clock_; }

    // Registers `callback` at `deadline` as the current wake-up, dropping the previous one.
    void replace(DispatchTime deadline, Clock::Callback callback) {
        // The clock is called without mutex_ held, here and for the cancel below, so a callback
        // that runs at once can use this slot without deadlock. The exchange hands each old id to
        // one caller, so concurrent calls do not cancel the same id twice.
        auto id = clock_->wakeAt(deadline, std::move(callback));
        std::optional<Clock::WakeUpId> previous;
        {
            std::lock_guard lock(mutex_);
            previous = std::exchange(id_, id);
        }
        if (previous)
            clock_->cancelWakeUp(*previous);
    }
    void clear() {
        std::optional<Clock::WakeUpId> previous;
        {
            std::lock_guard lock(mutex_);
            previous = std::exchange(id_, std::nullopt);
        }
        if (previous)
            clock_->cancelWakeUp(*previous);
    }

private:
    std::shared_ptr<Clock> clock_;
    std::mutex mutex_;
    std::optional<Clock::WakeUpId> id_;
};

// Each value gets a new generation number, and fire() acts only if its number is still current.
// With A then B inside dueTime, A is generation 1 and B is 2: fire(1) finds 2 and returns, fire(2)
// sends B. Cancelling the wake-up is not enough, because a fire() may already be queued on the
// scheduler.
template <typename T>
class DebounceSubscriber final : public OperatorSubscriber<T, T>,
                                 public std::enable_shared_from_this<DebounceSubscriber<T>> {
public:
    DebounceSubscriber(DispatchTimeInterval dueTime, DispatchQueue scheduler,
                       std::shared_ptr<Subscriber<T>> down)
        : OperatorSubscriber<T, T>(std::move(down)), dueTime_(dueTime), scheduler_(std::move(scheduler)),
          wakeUp_(scheduler_.clock()) {}

    void receive(const T& value) override {
        if (!this->isActive())
            return;
        std::uint64_t generation;
        {
            std::lock_guard lock(mutex_);
            pending_ = value;
            generation = ++generation_;
        }
        // A weak reference keeps a waiting wake-up from prolonging the operator's life; the block
        // put on the scheduler then holds a strong one.
        std::weak_ptr<DebounceSubscriber> weak = this->weak_from_this();
        wakeUp_.replace(wakeUp_.clock()->now() + dueTime_, [weak, generation] {
            if (auto self = weak.lock())
                self->scheduler_.async([self, generation] { self->fire(generation); });
        });
    }

    void receive(const Completion& completion) override {
        if (!this->isActive())
            return;
        {
            std::lock_guard lock(mutex_);
            // Raising the generation makes an already queued fire() return, so the waiting value
            // is left for the block below, which sends it ahead of the completion. A failure
            // discards it instead.
            ++generation_;
            if (completion.isFailure())
                pending_.reset();
        }
        wakeUp_.clear();
        scheduler_.async([self = this->shared_from_this(), completion] {
            if (auto last = self->take())
                self->emit(*last);
            self->complete(completion);
        });
    }

    void cancel() override {
        OperatorSubscriber<T, T>::cancel();
        wakeUp_.clear();
        std::lock_guard lock(mutex_);
        // With pending_ empty, a fire() that is already queued finds nothing to send, so the
        // generation need not change.
        pending_.reset();
    }

private:
    void fire(std::uint64_t generation) {
        std::optional<T> value;
        {
            std::lock_guard lock(mutex_);
            if (generation != generation_)
                return; // a newer value restarted the wait
            value = std::exchange(pending_, std::nullopt);
        }
        if (value)
            this->emit(*value);
    }
    std::optional<T> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(pending_, std::nullopt);
    }

    const DispatchTimeInterval dueTime_;
    // Must stay declared before wakeUp_, whose initialiser reads the clock from scheduler_;
    // members are initialised in declaration order. ThrottleSubscriber depends on the same order.
    const DispatchQueue scheduler_;
    WakeUpSlot wakeUp_;
    std::mutex mutex_;
    std::optional<T> pending_;
    std::uint64_t generation_ = 0;
};

// windowEnd_ is set while a window is open, and held_ is the one value kept for its end. With an
// interval of 100 ms and a, b, c arriving at 0, 30 and 60, a goes out at 0 and opens a window to
// 100; then c is sent if latest_ is set, otherwise b, and the next window runs to 200. If nothing
// is held at 200, the window closes and the next value goes out at once.
template <typename T>
class ThrottleSubscriber final : public OperatorSubscriber<T, T>,
                                 public std::enable_shared_from_this<ThrottleSubscriber<T>> {
public:
    ThrottleSubscriber(DispatchTimeInterval interval, DispatchQueue scheduler, bool latest,
                       std::shared_ptr<Subscriber<T>> down)
        : OperatorSubscriber<T, T>(std::move(down)), interval_(interval), scheduler_(std::move(scheduler)),
          latest_(latest), wakeUp_(scheduler_.clock()) {}

    void receive(const T& value) override {
        if (!this->isActive())
            return;
        std::optional<DispatchTime> windowEnd;
        {
            std::lock_guard lock(mutex_);
            if (!windowEnd_) {
                windowEnd_ = wakeUp_.clock()->now() + interval_;
                windowEnd = windowEnd_;
            } else if (latest_ || !held_) {
                held_ = value;
            }
        }
        if (!windowEnd)
            return;
        scheduler_.async([self = this->shared_from_this(), value] { self->emit(value); });
        arm(*windowEnd);
    }

    void receive(const Completion& completion) override {
        if (!this->isActive())
            return;
        {
            std::lock_guard lock(mutex_);
            // An empty windowEnd_ matches no wake-up, so a queued windowEnded() returns and leaves
            // held_ to the block below.
            windowEnd_.reset();
            if (completion.isFailure())
                held_.reset();
        }
        wakeUp_.clear();
        scheduler_.async([self = this->shared_from_this(), completion] {
            std::optional<T> held;
            {
                std::lock_guard lock(self->mutex_);
                held = std::exchange(self->held_, std::nullopt);
            }
            if (held)
                self->emit(*held);
            self->complete(completion);
        });
    }

    void cancel() override {
        OperatorSubscriber<T, T>::cancel();
        wakeUp_.clear();
        std::lock_guard lock(mutex_);
        held_.reset();
        windowEnd_.reset();
    }

private:
    void arm(DispatchTime windowEnd) {
        std::weak_ptr<ThrottleSubscriber> weak = this->weak_from_this();
        wakeUp_.replace(windowEnd, [weak, windowEnd] {
            if (auto self = weak.lock())
                self->scheduler_.async([self, windowEnd] { self->windowEnded(windowEnd); });
        });
    }

    void windowEnded(DispatchTime windowEnd) {
        std::optional<T> held;
        DispatchTime next{};
        {
            std::lock_guard lock(mutex_);
            if (windowEnd_ != windowEnd)
                return; // completed or cancelled meanwhile
            held = std::exchange(held_, std::nullopt);
            if (held) {
                // The next window follows on from this one, however late this ran.
                next = windowEnd + interval_;
                windowEnd_ = next;
            } else {
                windowEnd_.reset();
            }
        }
        if (!held)
            return;
        this->emit(*held);
        // windowEnd_ already holds `next`, so values arriving during the emit are held for that
        // window even before its wake-up is registered.
        arm(next);
    }

    const DispatchTimeInterval interval_;
    const DispatchQueue scheduler_;
    const bool latest_;
    WakeUpSlot wakeUp_;
    std::mutex mutex_;
    std::optional<DispatchTime> windowEnd_;
    std::optional<T> held_;
};

} // namespace detail

template <typename T> AnyPublisher<T> Publisher<T>::receive(const DispatchQueue& queue) const {
    return AnyPublisher<T>([upstream = eraseToAnyPublisher(), queue](std::shared_ptr<Subscriber<T>> down) {
        // The operator must be owned by a shared_ptr before subscribe() runs: it calls
        // shared_from_this() on receipt, and a subject with a stored value delivers it during
        // subscribe().
        auto op = std::make_shared<detail::ReceiveOnSubscriber<T>>(queue, std::move(down));
        return detail::link(op, upstream.subscribe(op));
    });
}

template <typename T>
AnyPublisher<T> Publisher<T>::debounce(DispatchTimeInterval dueTime, const DispatchQueue& scheduler) const {
    return AnyPublisher<T>(
        [upstream = eraseToAnyPublisher(), dueTime, scheduler](std::shared_ptr<Subscriber<T>> down) {
            auto op = std::make_shared<detail::DebounceSubscriber<T>>(dueTime, scheduler, std::move(down));
            return detail::link(op, upstream.subscribe(op));
        });
}

template <typename T>
AnyPublisher<T> Publisher<T>::throttle(DispatchTimeInterval interval, const DispatchQueue& scheduler,
                                       bool latest) const {
    return AnyPublisher<T>(
        [upstream = eraseToAnyPublisher(), interval, scheduler, latest](std::shared_ptr<Subscriber<T>> down) {
            auto op =
                std::make_shared<detail::ThrottleSubscriber<T>>(interval, scheduler, latest, std::move(down));
            return detail::link(op, upstream.subscribe(op));
        });
}

} // namespace Platform
