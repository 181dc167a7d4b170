/*
 * Ends a publisher chain in two closures, one for values and one for completion. Both sink() forms
 * lead to a SinkSubscriber, which gives up its handlers on completion or cancel, whichever comes
 * first; later values then find no handler and are ignored.
 */
#pragma once

#include <mutex>

#include "Platform/Reactive/Publisher.h"

namespace Platform {

namespace detail {

// Calls closures for values and completion. Cancelling releases the closures
// (a call under way keeps its own reference), which breaks the cycle of a
// sink capturing the object that stores its cancellable.
template <typename T> class SinkSubscriber final : public Subscriber<T> {
public:
    using ValueHandler = std::function<void(const T&)>;
    using CompletionHandler = std::function<void(const Completion&)>;

    // An empty function becomes a null pointer, so the receive methods can skip it; calling an
    // empty std::function would throw.
    SinkSubscriber(CompletionHandler onCompletion, ValueHandler onValue)
        : onValue_(onValue ? std::make_shared<ValueHandler>(std::move(onValue)) : nullptr),
          onCompletion_(onCompletion ? std::make_shared<CompletionHandler>(std::move(onCompletion))
                                     : nullptr) {}

    void receive(const T& value) override {
        std::shared_ptr<ValueHandler> handler;
        {
            std::lock_guard lock(mutex_);
            // The copy keeps the closure alive if it cancels its own subscription while running,
            // and calling it outside the lock lets it do so.
            handler = onValue_;
        }
        if (handler)
            (*handler)(value);
    }

    void receive(const Completion& completion) override {
        std::shared_ptr<CompletionHandler> handler;
        std::shared_ptr<ValueHandler> released;
        {
            std::lock_guard lock(mutex_);
            handler = std::move(onCompletion_);
            // Taken out along with the completion handler, so that the value closure is destroyed
            // after the lock is released.
            released = std::move(onValue_);
        }
        if (handler)
            (*handler)(completion);
    }

    void cancel() {
        // Declared before the lock, so they are destroyed after it is released: destroying a
        // closure's captures may run code that cancels this sink again, which needs mutex_.
        std::shared_ptr<ValueHandler> value;
        std::shared_ptr<CompletionHandler> completion;
        std::lock_guard lock(mutex_);
        value = std::move(onValue_);
        completion = std::move(onCompletion_);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<ValueHandler> onValue_;
    std::shared_ptr<CompletionHandler> onCompletion_;
};

} // namespace detail

template <typename T> AnyCancellable Publisher<T>::sink(std::function<void(const T&)> receiveValue) const {
    return sink(std::function<void(const Completion&)>(), std::move(receiveValue));
}

template <typename T>
AnyCancellable Publisher<T>::sink(std::function<void(const Completion&)> receiveCompletion,
                                  std::function<void(const T&)> receiveValue) const {
    auto sink =
        std::make_shared<detail::SinkSubscriber<T>>(std::move(receiveCompletion), std::move(receiveValue));
    auto upstream = subscribe(sink);
    return AnyCancellable([sink, upstream] {
        sink->cancel();
        upstream.cancel();
    });
}

} // namespace Platform
