/*
 * Builds publishers that change, drop or add values on the sending thread, with no queue in
 * between. Calling an operator stores the upstream together with its closure, count or values;
 * each subscription then creates a fresh subscriber object, so a countdown or remembered value is
 * not shared between subscribers. A value enters that object's receive(), which decides what to
 * pass on through emit(). An exception from a user closure is caught there and fails the stream.
 */
#pragma once

#include <atomic>
#include <mutex>

#include "Platform/Reactive/Operators/OperatorSubscriber.h"
#include "Platform/Reactive/Publisher.h"

namespace Platform {

namespace detail {

// The using declaration keeps the base's completion overload visible, which overriding the value
// overload alone would hide. The other subscribers here need it for the same reason.
template <typename T, typename U, typename F> class MapSubscriber final : public OperatorSubscriber<T, U> {
public:
    MapSubscriber(F transform, std::shared_ptr<Subscriber<U>> down)
        : OperatorSubscriber<T, U>(std::move(down)), transform_(std::move(transform)) {}
    using OperatorSubscriber<T, U>::receive;
    void receive(const T& value) override {
        if (!this->isActive())
            return;
        // Holding the result in an optional lets U lack a default constructor and lets emit() stay
        // outside the try, so an exception from a subscriber is not taken for one from transform_.
        std::optional<U> mapped;
        try {
            mapped.emplace(transform_(value));
        } catch (...) {
            this->fail();
            return;
        }
        this->emit(*mapped);
    }

private:
    F transform_;
};

template <typename T, typename U, typename F>
class CompactMapSubscriber final : public OperatorSubscriber<T, U> {
public:
    CompactMapSubscriber(F transform, std::shared_ptr<Subscriber<U>> down)
        : OperatorSubscriber<T, U>(std::move(down)), transform_(std::move(transform)) {}
    using OperatorSubscriber<T, U>::receive;
    void receive(const T& value) override {
        if (!this->isActive())
            return;
        std::optional<U> mapped;
        try {
            // transform_ returns std::optional<U>; an empty result is not sent and the stream goes
            // on. A transform that parses numbers turns "12", "x", "7" into 12 and 7.
            mapped = transform_(value);
        } catch (...) {
            this->fail();
            return;
        }
        if (mapped)
            this->emit(*mapped);
    }

private:
    F transform_;
};

template <typename T> class FilterSubscriber final : public OperatorSubscriber<T, T> {
public:
    FilterSubscriber(std::function<bool(const T&)> isIncluded, std::shared_ptr<Subscriber<T>> down)
        : OperatorSubscriber<T, T>(std::move(down)), isIncluded_(std::move(isIncluded)) {}
    using OperatorSubscriber<T, T>::receive;
    void receive(const T& value) override {
        if (!this->isActive())
            return;
        // Assigned inside the try and read only after it succeeded, since the catch returns. As in
        // map, emit() stays outside the try.
        bool included;
        try {
            included = isIncluded_(value);
        } catch (...) {
            this->fail();
            return;
        }
        if (included)
            this->emit(value);
    }

private:
    std::function<bool(const T&)> isIncluded_;
};

// Compares each value with the last one passed on, not with the last one received, which matters
// when isDuplicate_ is not plain equality. If it means "differs by less than 2", then for 1, 2, 3
// the 2 is dropped, previous_ stays 1, and 3 passes because it differs from 1 by 2. The first
// value passes without a comparison.
template <typename T> class RemoveDuplicatesSubscriber final : public OperatorSubscriber<T, T> {
public:
    RemoveDuplicatesSubscriber(std::function<bool(const T&, const T&)> isDuplicate,
                               std::shared_ptr<Subscriber<T>> down)
        : OperatorSubscriber<T, T>(std::move(down)), isDuplicate_(std::move(isDuplicate)) {}
    using OperatorSubscriber<T, T>::receive;
    void receive(const T& value) override {
        if (!this->isActive())
            return;
        std::exception_ptr error;
        bool duplicate = false;
        {
            // Comparing and storing share one lock so that two senders cannot both compare against
            // the same previous value. isDuplicate_ runs with the mutex held, so it must not send
            // into this same stream.
            std::lock_guard lock(mutex_);
            try {
                duplicate = previous_ && isDuplicate_(*previous_, value);
            } catch (...) {
                error = std::current_exception();
            }
            if (!error && !duplicate)
                previous_ = value;
        }
        // Completing waits until the lock is released, because it can run downstream code that
        // sends again. previous_ is left unchanged by a comparison that threw.
        if (error) {
            this->complete(Completion::failure(error));
            return;
        }
        if (!duplicate)
            this->emit(value);
    }

private:
    std::function<bool(const T&, const T&)> isDuplicate_;
    std::mutex mutex_;
    std::optional<T> previous_;
};

template <typename T> class DropFirstSubscriber final : public OperatorSubscriber<T, T> {
public:
    DropFirstSubscriber(std::size_t count, std::shared_ptr<Subscriber<T>> down)
        : OperatorSubscriber<T, T>(std::move(down)), remaining_(count) {}
    using OperatorSubscriber<T, T>::receive;
    void receive(const T& value) override {
        // Claims one of the remaining drops, or finds none left. A failed exchange reloads `left`
        // and tries again; a successful one leaves the old count in it, so `left` above 0 means
        // this value is dropped. With a count of 2, the first value sees 2 and the second 1, and
        // both are dropped; the third sees 0 and passes. The test for 0 also keeps the unsigned
        // counter from wrapping.
        std::size_t left = remaining_.load();
        while (left > 0 && !remaining_.compare_exchange_weak(left, left - 1)) {
        }
        if (left > 0)
            return;
        this->emit(value);
    }

private:
    std::atomic<std::size_t> remaining_;
};

// Forwards everything unchanged; prepend sends its own values through it first.
template <typename T> class PassSubscriber final : public OperatorSubscriber<T, T> {
public:
    using OperatorSubscriber<T, T>::OperatorSubscriber;
    using OperatorSubscriber<T, T>::receive;
    void receive(const T& value) override { this->emit(value); }
};

} // namespace detail

template <typename T>
template <typename F>
AnyPublisher<std::decay_t<std::invoke_result_t<F&, const T&>>> Publisher<T>::map(F transform) const {
    using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
    // Each subscription gets its own copy of transform, so F must be copyable, and state the
    // functor holds by value is separate for each subscriber.
    return AnyPublisher<U>(
        [upstream = eraseToAnyPublisher(), transform](std::shared_ptr<Subscriber<U>> down) {
            auto op = std::make_shared<detail::MapSubscriber<T, U, F>>(transform, std::move(down));
            return detail::link(op, upstream.subscribe(op));
        });
}

template <typename T>
template <typename F>
AnyPublisher<typename detail::OptionalValue<std::decay_t<std::invoke_result_t<F&, const T&>>>::type>
Publisher<T>::compactMap(F transform) const {
    using U = typename detail::OptionalValue<std::decay_t<std::invoke_result_t<F&, const T&>>>::type;
    return AnyPublisher<U>(
        [upstream = eraseToAnyPublisher(), transform](std::shared_ptr<Subscriber<U>> down) {
            auto op = std::make_shared<detail::CompactMapSubscriber<T, U, F>>(transform, std::move(down));
            return detail::link(op, upstream.subscribe(op));
        });
}

template <typename T> AnyPublisher<T> Publisher<T>::filter(std::function<bool(const T&)> isIncluded) const {
    return AnyPublisher<T>(
        [upstream = eraseToAnyPublisher(), isIncluded](std::shared_ptr<Subscriber<T>> down) {
            auto op = std::make_shared<detail::FilterSubscriber<T>>(isIncluded, std::move(down));
            return detail::link(op, upstream.subscribe(op));
        });
}

template <typename T> AnyPublisher<T> Publisher<T>::removeDuplicates() const {
    return removeDuplicates([](const T& a, const T& b) { return a == b; });
}

template <typename T>
AnyPublisher<T> Publisher<T>::removeDuplicates(std::function<bool(const T&, const T&)> isDuplicate) const {
    return AnyPublisher<T>(
        [upstream = eraseToAnyPublisher(), isDuplicate](std::shared_ptr<Subscriber<T>> down) {
            auto op = std::make_shared<detail::RemoveDuplicatesSubscriber<T>>(isDuplicate, std::move(down));
            return detail::link(op, upstream.subscribe(op));
        });
}

template <typename T> AnyPublisher<T> Publisher<T>::dropFirst(std::size_t count) const {
    return AnyPublisher<T>([upstream = eraseToAnyPublisher(), count](std::shared_ptr<Subscriber<T>> down) {
        auto op = std::make_shared<detail::DropFirstSubscriber<T>>(count, std::move(down));
        return detail::link(op, upstream.subscribe(op));
    });
}

// Calls nest from the outside in: p.prepend(1).prepend(2) sends 2, then 1, then the values of p.
template <typename T> AnyPublisher<T> Publisher<T>::prepend(T value) const {
    return prepend(std::vector<T>{std::move(value)});
}

template <typename T> AnyPublisher<T> Publisher<T>::prepend(std::vector<T> values) const {
    // Copies of the publisher and all its subscriptions read this one constant vector, so
    // subscribing does not copy the list.
    auto shared = std::make_shared<const std::vector<T>>(std::move(values));
    return AnyPublisher<T>([upstream = eraseToAnyPublisher(), shared](std::shared_ptr<Subscriber<T>> down) {
        auto op = std::make_shared<detail::PassSubscriber<T>>(std::move(down));
        // Runs before upstream.subscribe(), so a value the upstream delivers while being
        // subscribed still comes after these. Leaving the loop early skips the rest of the list,
        // but the upstream is subscribed all the same.
        for (const auto& value : *shared) {
            if (!op->isActive())
                break;
            op->receive(value);
        }
        return detail::link(op, upstream.subscribe(op));
    });
}

} // namespace Platform
