#pragma once

// Internal to the reactive layer: the subscriber an operator places between
// its upstream and the downstream subscriber.

#include <atomic>
#include <exception>
#include <memory>

#include "Platform/Reactive/AnyCancellable.h"
#include "Platform/Reactive/Subscriber.h"

namespace Platform::detail {

template <typename In, typename Out> class OperatorSubscriber : public Subscriber<In> {
public:
    explicit OperatorSubscriber(std::shared_ptr<Subscriber<Out>> downstream)
        : downstream_(std::move(downstream)) {}

    void receive(const Completion& completion) override { complete(completion); }
    using Subscriber<In>::receive;

    // Stops all further delivery downstream.
    virtual void cancel() { active_ = false; }
    bool isActive() const { return active_.load(); }

protected:
    void emit(const Out& value) {
        if (active_.load())
            downstream_->receive(value);
    }
    void complete(const Completion& completion) {
        if (active_.exchange(false))
            downstream_->receive(completion);
    }
    void fail() { complete(Completion::failure(std::current_exception())); }

    std::shared_ptr<Subscriber<Out>> downstream_;

private:
    std::atomic<bool> active_{true};
};

// The handle a subscription through an operator returns: it silences the
// operator and cancels the upstream subscription.
template <typename Op> AnyCancellable link(const std::shared_ptr<Op>& op, AnyCancellable upstream) {
    return AnyCancellable([op, upstream] {
        op->cancel();
        upstream.cancel();
    });
}

} // namespace Platform::detail
