#pragma once

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "Platform/Reactive/Operators/OperatorSubscriber.h"
#include "Platform/Reactive/Publisher.h"

namespace Shared {

namespace detail {
template <typename T, typename F>
class ReplaceErrorSubscriber final : public Platform::detail::OperatorSubscriber<T, T> {
public:
    ReplaceErrorSubscriber(std::shared_ptr<Platform::Subscriber<T>> downstream, F makeOutput)
        : Platform::detail::OperatorSubscriber<T, T>(std::move(downstream)),
          makeOutput_(std::move(makeOutput)) {}

    void receive(const T& value) override { this->emit(value); }
    void receive(const Platform::Completion& completion) override {
        if (completion.isFinished()) {
            this->complete(completion);
            return;
        }
        try {
            this->emit(makeOutput_(completion.error()));
        } catch (...) {
            // The replacement itself failed: the stream ends with that failure.
            this->fail();
            return;
        }
        this->complete(Platform::Completion::finished());
    }

private:
    F makeOutput_;
};
} // namespace detail

// A failure of upstream becomes one last value made by makeOutput from the
// error, followed by a normal finish; values before it pass unchanged.
template <typename T, typename F>
Platform::AnyPublisher<T> replaceErrorWithOutput(const Platform::Publisher<T>& upstream, F makeOutput) {
    static_assert(std::is_convertible_v<std::invoke_result_t<F&, const std::exception_ptr&>, T>,
                  "makeOutput must turn the error into an output value");
    auto source = upstream.eraseToAnyPublisher();
    return Platform::AnyPublisher<T>([source,
                                      makeOutput](std::shared_ptr<Platform::Subscriber<T>> downstream) {
        auto op = std::make_shared<detail::ReplaceErrorSubscriber<T, F>>(std::move(downstream), makeOutput);
        return Platform::detail::link(op, source.subscribe(op));
    });
}

// Maps each value, then replaces a failure (also one thrown by transform).
template <typename T, typename Transform, typename F>
auto mapReplacingErrorWithOutput(const Platform::Publisher<T>& upstream, Transform transform, F makeOutput) {
    return replaceErrorWithOutput(upstream.map(std::move(transform)), std::move(makeOutput));
}

} // namespace Shared
