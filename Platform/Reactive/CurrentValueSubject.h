#pragma once

#include "Platform/Reactive/Publisher.h"
#include "Platform/Reactive/SubjectCore.h"

namespace Platform {

// A subject that holds a current value: a new subscriber receives it at once,
// then every later value. Copies share one subject.
template <typename T> class CurrentValueSubject final : public Publisher<T> {
public:
    explicit CurrentValueSubject(T value)
        : core_(std::make_shared<detail::SubjectCore<T>>(std::move(value))) {}

    T value() const { return core_->value(); }

    // Makes `value` current and delivers it to every subscriber before returning.
    // Ignored after completion.
    void send(const T& value) const { core_->send(value); }
    void send(const Completion& completion) const { core_->send(completion); }

    AnyCancellable subscribe(std::shared_ptr<Subscriber<T>> subscriber) const override {
        return core_->subscribe(std::move(subscriber));
    }
    AnyPublisher<T> eraseToAnyPublisher() const override {
        return AnyPublisher<T>(
            [core = core_](std::shared_ptr<Subscriber<T>> s) { return core->subscribe(std::move(s)); });
    }

    bool operator==(const CurrentValueSubject& other) const { return core_ == other.core_; }

private:
    std::shared_ptr<detail::SubjectCore<T>> core_;
};

} // namespace Platform
