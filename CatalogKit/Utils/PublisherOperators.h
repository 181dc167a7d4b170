#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <source_location>
#include <string>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "Platform/Reactive/Publisher.h"

namespace CatalogKit {

namespace detail {

std::string printedError(const std::exception_ptr& error);

// Forwards every value and the completion, calling the hooks first.
template <typename T> class HookSubscriber : public Platform::Subscriber<T> {
public:
    HookSubscriber(std::shared_ptr<Platform::Subscriber<T>> downstream, std::function<void(const T&)> onValue,
                   std::function<void(const Platform::Completion&)> onCompletion)
        : downstream_(std::move(downstream)), onValue_(std::move(onValue)),
          onCompletion_(std::move(onCompletion)) {}
    void receive(const T& value) override {
        if (onValue_)
            onValue_(value);
        downstream_->receive(value);
    }
    void receive(const Platform::Completion& completion) override {
        if (onCompletion_)
            onCompletion_(completion);
        downstream_->receive(completion);
    }

private:
    std::shared_ptr<Platform::Subscriber<T>> downstream_;
    std::function<void(const T&)> onValue_;
    std::function<void(const Platform::Completion&)> onCompletion_;
};

template <typename T>
Platform::AnyPublisher<T> hooked(const Platform::Publisher<T>& upstream,
                                 std::function<void(const T&)> onValue,
                                 std::function<void(const Platform::Completion&)> onCompletion) {
    auto source = upstream.eraseToAnyPublisher();
    return Platform::AnyPublisher<T>([source, onValue,
                                      onCompletion](std::shared_ptr<Platform::Subscriber<T>> sub) {
        return source.subscribe(std::make_shared<HookSubscriber<T>>(std::move(sub), onValue, onCompletion));
    });
}

} // namespace detail

// The same stream; a failure is logged on the kit's logger and passed on.
template <typename T> Platform::AnyPublisher<T> logError(const Platform::Publisher<T>& upstream) {
    return detail::hooked<T>(upstream, nullptr, [](const Platform::Completion& completion) {
        if (completion.isFailure())
            catalogKitLogger()->error("logError() {}", detail::printedError(completion.error()));
    });
}

// The same stream; `action` sees every value first.
template <typename T>
Platform::AnyPublisher<T> tap(const Platform::Publisher<T>& upstream, std::function<void(const T&)> action) {
    return detail::hooked<T>(upstream, std::move(action), nullptr);
}

// Subscribes only for the side effects of the stream's own stages.
template <typename T> Platform::AnyCancellable sink(const Platform::Publisher<T>& upstream) {
    return upstream.sink([](const Platform::Completion&) {}, [](const T&) {});
}

// The same, the subscription kept in `cancellables`.
template <typename T>
void sink(const Platform::Publisher<T>& upstream, std::set<Platform::AnyCancellable>& cancellables) {
    cancellables.insert(sink(upstream));
}

} // namespace CatalogKit
