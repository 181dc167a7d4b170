#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Reactive/Publisher.h"
#include "Shared/DDD/Event.h"

namespace Shared {

// A finite sequence cut out of an endless event stream: every event that
// `valueTransform` turns into a value is sent on; the first event that
// yields none and passes `completionFilter` finishes the sequence. The
// transform is tried first, so an event that yields a value never ends it.
// Inert until subscribed; each subscription is independent.
template <typename Output>
Platform::AnyPublisher<Output>
eventSequence(const Platform::Publisher<EventPtr>& upstream,
              std::function<std::optional<Output>(const Event&)> valueTransform,
              std::function<bool(const Event&)> completionFilter) {
    class Inner final : public Platform::Subscriber<EventPtr> {
    public:
        Inner(std::shared_ptr<Platform::Subscriber<Output>> downstream,
              std::function<std::optional<Output>(const Event&)> transform,
              std::function<bool(const Event&)> filter)
            : downstream_(std::move(downstream)), transform_(std::move(transform)),
              filter_(std::move(filter)) {}

        void receive(const EventPtr& event) override {
            if (done_ || !event)
                return;
            if (auto value = transform_(*event)) {
                downstream_->receive(*value);
                return;
            }
            if (filter_(*event) && !done_.exchange(true)) {
                downstream_->receive(Platform::Completion::finished());
                std::lock_guard guard(mutex_);
                upstream_.cancel();
            }
        }
        void receive(const Platform::Completion& completion) override {
            if (!done_.exchange(true))
                downstream_->receive(completion);
        }
        void attach(Platform::AnyCancellable upstream) {
            std::lock_guard guard(mutex_);
            upstream_ = std::move(upstream);
            if (done_)
                upstream_.cancel();
        }
        void cancel() {
            done_ = true;
            std::lock_guard guard(mutex_);
            upstream_.cancel();
        }

    private:
        std::shared_ptr<Platform::Subscriber<Output>> downstream_;
        std::function<std::optional<Output>(const Event&)> transform_;
        std::function<bool(const Event&)> filter_;
        std::atomic<bool> done_{false};
        std::mutex mutex_;
        Platform::AnyCancellable upstream_;
    };

    auto source = upstream.eraseToAnyPublisher();
    return Platform::AnyPublisher<Output>(
        [source, valueTransform, completionFilter](std::shared_ptr<Platform::Subscriber<Output>> downstream) {
            auto inner = std::make_shared<Inner>(std::move(downstream), valueTransform, completionFilter);
            inner->attach(source.subscribe(inner));
            return Platform::AnyCancellable([inner] { inner->cancel(); });
        });
}

} // namespace Shared
