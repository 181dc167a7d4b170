#pragma once

#include <memory>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Reactive/PassthroughSubject.h"
#include "Shared/DDD/EventBus.h"

namespace Shared {

// The simplest bus: a serial queue labelled "EventBus" in front of a
// multicast subject. Subscribers are called one after the other on the
// queue, in the order the publications reached it; publish() returns once
// they all have returned. No history: a late subscriber sees nothing earlier.
class CombineEventBus : public EventBus {
public:
    // `clock` drives the waits' timers (Clock::standard() when null).
    explicit CombineEventBus(std::shared_ptr<Platform::Clock> clock = nullptr);

    Platform::AnyPublisher<EventPtr> eventPublisher() const override {
        return eventSubject.eraseToAnyPublisher();
    }
    std::shared_ptr<Platform::Clock> clock() const override { return clock_; }

    // Never throws. Called from a subscriber (on the bus queue) it queues the
    // event behind the current one and returns without waiting.
    void publishEvent(EventPtr event, std::type_index type) override;

    // Declared before the queue: the queue drains its pending deliveries when it goes away.
    const Platform::PassthroughSubject<EventPtr> eventSubject;
    const Platform::DispatchQueue queue;

private:
    void deliver(const EventPtr& event) const;

    std::shared_ptr<Platform::Clock> clock_;
};

} // namespace Shared
