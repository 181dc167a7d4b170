#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <typeinfo>

#include "Platform/Foundation/Cancellation.h"
#include "Shared/DDD/Event.h"

namespace Shared {

// Something events can be handed to, and whose events can be waited for.
//
// Waits take the work that will publish as `startWork`: it runs on the
// calling thread after the wait has subscribed, so an event it publishes
// cannot be missed. Waits block the caller and end with the first match or
// throw EventBusErrors::timeOut; `token` (for waits without a time-out) ends
// them with CancellationError. Never wait from a subscriber: events reach
// the waiter on the bus queue, which the wait would hold until its time-out.
class EventPublisherDelegate {
public:
    using StartWork = std::function<void()>;
    using Matcher = std::function<bool(const Event&)>;

    virtual ~EventPublisherDelegate() = default;

    // Publishes a copy of the event under its concrete type E (which selects
    // per-type hooks). May throw what the bus's steps throw.
    template <typename E> void publish(const E& event) {
        publishEvent(std::make_shared<const E>(event), typeid(E));
    }

    // The first published E for which `having` holds.
    template <typename E>
    E waitForEvent(double timeOut, std::function<bool(const E&)> having, StartWork startWork = {}) {
        auto found = waitForMatchingEvent(timeOut, matcherFor<E>(std::move(having)), std::move(startWork),
                                          Platform::CancellationToken());
        return dynamic_cast<const E&>(*found);
    }

    // As above with the standard time-out of 120 seconds.
    template <typename E> E waitForEvent(std::function<bool(const E&)> having, StartWork startWork = {}) {
        return waitForEvent<E>(defaultWaitTimeOut, std::move(having), std::move(startWork));
    }

    static constexpr double defaultWaitTimeOut = 120.0;

    // The erased forms the templates use. `type` is the static type the
    // caller published with; `timeOut` none means no timer.
    virtual void publishEvent(EventPtr event, std::type_index type) = 0;
    virtual EventPtr waitForMatchingEvent(std::optional<double> timeOut, Matcher matches, StartWork startWork,
                                          Platform::CancellationToken token) = 0;

protected:
    template <typename E> static Matcher matcherFor(std::function<bool(const E&)> having) {
        return [having = std::move(having)](const Event& event) {
            auto typed = dynamic_cast<const E*>(&event);
            return typed && (!having || having(*typed));
        };
    }
};

// Adopted by every command handler: where it publishes. Strong reference.
class HasEventPublisherDelegate {
public:
    virtual ~HasEventPublisherDelegate() = default;
    std::shared_ptr<EventPublisherDelegate> eventPublisherDelegate;
};

} // namespace Shared
