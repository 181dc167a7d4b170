/*
 * Joins two publishers into one: merge passes on the values of both, combineLatest pairs the
 * latest of each. Every subscription makes its own operator, which listens to both upstreams and
 * feeds the one downstream. Either operator ends at the first failure or once both sides have
 * finished, and the base class's emit() and complete() deliver nothing after that.
 */
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "Platform/Reactive/Operators/OperatorSubscriber.h"
#include "Platform/Reactive/Publisher.h"

namespace Platform {

namespace detail {

template <typename T> class MergeSubscriber final : public OperatorSubscriber<T, T> {
public:
    using OperatorSubscriber<T, T>::OperatorSubscriber;
    void receive(const T& value) override { this->emit(value); }
    void receive(const Completion& completion) override {
        // A failure ends the result at once. A normal finish of one side only counts to 1 and is
        // held back; the second makes 2 and goes downstream.
        if (completion.isFailure() || ++finished_ == 2)
            this->complete(completion);
    }

private:
    std::atomic<int> finished_{0};
};

template <typename T, typename U>
class CombineLatestSubscriber final : public OperatorSubscriber<T, std::pair<T, U>> {
public:
    using Base = OperatorSubscriber<T, std::pair<T, U>>;
    using Base::Base;

    // The second upstream's side.
    class Right final : public Subscriber<U> {
    public:
        explicit Right(std::shared_ptr<CombineLatestSubscriber> owner) : owner_(std::move(owner)) {}
        void receive(const U& value) override { owner_->receiveRight(value); }
        void receive(const Completion& completion) override { owner_->receive(completion); }

    private:
        // Keeps the operator alive for the second upstream; the operator holds no reference back,
        // so the two form no cycle.
        std::shared_ptr<CombineLatestSubscriber> owner_;
    };

    // Nothing is emitted until both sides have a value: left 1, right a, left 2 yields (1, a),
    // then (2, a). The pair is copied under the lock but emitted after it, so a downstream that
    // sends to an upstream again does not deadlock on mutex_.
    void receive(const T& value) override {
        std::optional<std::pair<T, U>> pair;
        {
            std::lock_guard lock(mutex_);
            left_ = value;
            if (right_)
                pair.emplace(*left_, *right_);
        }
        if (pair)
            this->emit(*pair);
    }
    void receiveRight(const U& value) {
        std::optional<std::pair<T, U>> pair;
        {
            std::lock_guard lock(mutex_);
            right_ = value;
            if (left_)
                pair.emplace(*left_, *right_);
        }
        if (pair)
            this->emit(*pair);
    }
    void receive(const Completion& completion) override {
        if (completion.isFailure() || ++finished_ == 2)
            this->complete(completion);
    }

private:
    std::mutex mutex_;
    std::optional<T> left_;
    std::optional<U> right_;
    std::atomic<int> finished_{0};
};

} // namespace detail

template <typename T> AnyPublisher<T> Publisher<T>::merge(const Publisher<T>& other) const {
    return AnyPublisher<T>(
        [a = eraseToAnyPublisher(), b = other.eraseToAnyPublisher()](std::shared_ptr<Subscriber<T>> down) {
            auto op = std::make_shared<detail::MergeSubscriber<T>>(std::move(down));
            auto first = a.subscribe(op);
            auto second = b.subscribe(op);
            return AnyCancellable([op, first, second] {
                // The operator is silenced first, so values still arriving while the upstreams are
                // being cancelled go no further.
                op->cancel();
                first.cancel();
                second.cancel();
            });
        });
}

template <typename T>
template <typename U>
AnyPublisher<std::pair<T, U>> Publisher<T>::combineLatest(const Publisher<U>& other) const {
    using Op = detail::CombineLatestSubscriber<T, U>;
    return AnyPublisher<std::pair<T, U>>([a = eraseToAnyPublisher(), b = other.eraseToAnyPublisher()](
                                             std::shared_ptr<Subscriber<std::pair<T, U>>> down) {
        auto op = std::make_shared<Op>(std::move(down));
        auto first = a.subscribe(op);
        auto second = b.subscribe(std::make_shared<typename Op::Right>(op));
        return AnyCancellable([op, first, second] {
            op->cancel();
            first.cancel();
            second.cancel();
        });
    });
}

} // namespace Platform
