#pragma once

#include "Platform/Reactive/Publisher.h"
#include "Platform/Reactive/SubjectCore.h"

namespace Platform {

// A publisher that code sends values into; subscribers get the values sent
// after they subscribed. Copies share one subject.
template <typename T> class PassthroughSubject final : public Publisher<T> {
public:
    PassthroughSubject() : core_(std::make_shared<detail::SubjectCore<T>>()) {}

    // Delivers `value` to every current subscriber before returning. Ignored after completion.
    void send(const T& value) const { core_->send(value); }
    // Completes every subscriber; later sends are ignored and later
    // subscribers receive this completion at once.
    void send(const Completion& completion) const { core_->send(completion); }

    AnyCancellable subscribe(std::shared_ptr<Subscriber<T>> subscriber) const override {
        return core_->subscribe(std::move(subscriber));
    }
    AnyPublisher<T> eraseToAnyPublisher() const override {
        return AnyPublisher<T>(
            [core = core_](std::shared_ptr<Subscriber<T>> s) { return core->subscribe(std::move(s)); });
    }

    bool operator==(const PassthroughSubject& other) const { return core_ == other.core_; }

private:
    std::shared_ptr<detail::SubjectCore<T>> core_;
};

} // namespace Platform
