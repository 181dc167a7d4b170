#pragma once

// Reactive streams in the manner of Combine.
//
// A Publisher<T> sends values of T to its subscribers, then at most one
// Completion (finished or failure). Subjects are publishers that code sends
// into; operators make new publishers from existing ones; sink() subscribes a
// closure and returns the AnyCancellable that keeps the subscription alive.
//
//   PassthroughSubject<std::string> queries;
//   auto subscription = queries.removeDuplicates()
//                           .debounce(300ms, searchQueue)
//                           .sink([&](const std::string& q) { search(q); });
//
// Delivery is synchronous: a value reaches the subscribers on the sending
// thread, before send() returns, unless receive(on:), debounce or throttle move
// it onto a queue. Sending and subscribing are thread-safe; no lock is held
// while a subscriber runs, so a sink may send into a subject (even the one it
// listens to) or cancel subscriptions. A subscription cancelled during
// delivery receives nothing more. Values sent concurrently from several
// threads may reach a subscriber in either order; serialise the senders (or
// hop with receive(on:) a serial queue) when order matters. Subscribers
// should not throw; an exception from a sink passes through to the sender.
//
// Publishers are cheap handles: copies share the same subject or chain.
// A signal without a payload is a publisher of std::monostate.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Reactive/AnyCancellable.h"
#include "Platform/Reactive/Completion.h"
#include "Platform/Reactive/Subscriber.h"

namespace Platform {

template <typename T> class AnyPublisher;

namespace detail {
template <typename O> struct OptionalValue;
template <typename V> struct OptionalValue<std::optional<V>> { using type = V; };
} // namespace detail

template <typename T> class Publisher {
public:
    using Output = T;
    virtual ~Publisher() = default;

    // Attaches `subscriber`; cancelling the result detaches it.
    virtual AnyCancellable subscribe(std::shared_ptr<Subscriber<T>> subscriber) const = 0;
    // This publisher behind a type that hides how it is built.
    virtual AnyPublisher<T> eraseToAnyPublisher() const = 0;

    // MARK: Subscribing

    // Calls `receiveValue` for every value; a failure is ignored.
    AnyCancellable sink(std::function<void(const T&)> receiveValue) const;
    // Also calls `receiveCompletion` once, when the publisher completes.
    AnyCancellable sink(std::function<void(const Completion&)> receiveCompletion,
                        std::function<void(const T&)> receiveValue) const;

    // MARK: Transforming (an exception thrown by a closure fails the stream)

    // Each value transformed by `transform(const T&)`.
    template <typename F>
    AnyPublisher<std::decay_t<std::invoke_result_t<F&, const T&>>> map(F transform) const;
    // Only the values for which `isIncluded` holds.
    AnyPublisher<T> filter(std::function<bool(const T&)> isIncluded) const;
    // `transform` returns std::optional<U>; empty results are dropped.
    template <typename F>
    AnyPublisher<typename detail::OptionalValue<std::decay_t<std::invoke_result_t<F&, const T&>>>::type>
    compactMap(F transform) const;
    // Drops a value equal (==) to the one before it.
    AnyPublisher<T> removeDuplicates() const;
    // Drops a value when `isDuplicate(previous, current)` holds.
    AnyPublisher<T> removeDuplicates(std::function<bool(const T&, const T&)> isDuplicate) const;
    // Skips the first `count` values.
    AnyPublisher<T> dropFirst(std::size_t count = 1) const;
    // Sends `value` (or `values`) to each new subscriber before the upstream's values.
    AnyPublisher<T> prepend(T value) const;
    AnyPublisher<T> prepend(std::vector<T> values) const;

    // MARK: Timing (time is the scheduler queue's clock)

    // Sends a value once `dueTime` has passed without a newer one, on
    // `scheduler`. On finish, a value still waiting is sent before the completion.
    AnyPublisher<T> debounce(DispatchTimeInterval dueTime, const DispatchQueue& scheduler) const;
    // Sends the first value at once, then at most one value per `interval`:
    // at the end of each interval the newest (`latest`) or the first value
    // received during it. Delivery is on `scheduler`.
    AnyPublisher<T> throttle(DispatchTimeInterval interval, const DispatchQueue& scheduler,
                             bool latest) const;
    // Delivers values and completion on `queue` (in order on a serial queue).
    AnyPublisher<T> receive(const DispatchQueue& queue) const;

    // MARK: Combining

    // Values of both publishers as they come; finishes when both finished,
    // fails as soon as one fails.
    AnyPublisher<T> merge(const Publisher<T>& other) const;
    // Once both have sent a value, each new value of either is sent paired
    // with the latest of the other. Finishes when both finished; fails as
    // soon as one fails.
    template <typename U> AnyPublisher<std::pair<T, U>> combineLatest(const Publisher<U>& other) const;
};

// A publisher of T whose construction is hidden. Default-constructed, it
// never sends anything.
template <typename T> class AnyPublisher final : public Publisher<T> {
public:
    using SubscribeFunction = std::function<AnyCancellable(std::shared_ptr<Subscriber<T>>)>;

    AnyPublisher() = default;
    explicit AnyPublisher(SubscribeFunction subscribe)
        : subscribe_(std::make_shared<const SubscribeFunction>(std::move(subscribe))) {}

    AnyCancellable subscribe(std::shared_ptr<Subscriber<T>> subscriber) const override {
        return subscribe_ ? (*subscribe_)(std::move(subscriber)) : AnyCancellable();
    }
    AnyPublisher<T> eraseToAnyPublisher() const override { return *this; }

private:
    std::shared_ptr<const SubscribeFunction> subscribe_;
};

} // namespace Platform

#include "Platform/Reactive/Operators/Combining.h"
#include "Platform/Reactive/Operators/Sink.h"
#include "Platform/Reactive/Operators/Timing.h"
#include "Platform/Reactive/Operators/Transforming.h"
