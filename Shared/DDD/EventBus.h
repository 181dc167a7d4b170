#pragma once

#include <memory>
#include <optional>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Reactive/Publisher.h"
#include "Shared/DDD/EventBusErrors.h"
#include "Shared/DDD/EventPublisherDelegate.h"

namespace Shared {

// A delegate whose events can also be observed. Subscribers of
// eventPublisher() receive each event on the bus's queue, in order.
class EventBus : public EventPublisherDelegate {
public:
    virtual Platform::AnyPublisher<EventPtr> eventPublisher() const = 0;
    // The clock of the waits' timers.
    virtual std::shared_ptr<Platform::Clock> clock() const { return Platform::Clock::standard(); }

    using EventPublisherDelegate::waitForEvent;

    // The first published E.
    template <typename E> E waitForEvent(double timeOut, StartWork startWork = {}) {
        return waitForEvent<E>(timeOut, std::function<bool(const E&)>(), std::move(startWork));
    }

    // The first event that is an E1 for which having(e1, nullptr) holds, or
    // else an E2 for which having(nullptr, e2) holds. No time-out: waits
    // until a match (or until `token` is cancelled).
    template <typename E1, typename E2>
    EventPtr waitForEvents(std::optional<double> timeOut, std::function<bool(const E1*, const E2*)> having,
                           StartWork startWork = {}, Platform::CancellationToken token = {}) {
        Matcher matches = [having = std::move(having)](const Event& event) {
            if (auto first = dynamic_cast<const E1*>(&event); first && having(first, nullptr))
                return true;
            if (auto second = dynamic_cast<const E2*>(&event); second && having(nullptr, second))
                return true;
            return false;
        };
        return waitForMatchingEvent(timeOut, std::move(matches), std::move(startWork), std::move(token));
    }

    // The first event for which `matching` holds.
    EventPtr waitForFirstEvent(double timeOut, Matcher matching, StartWork startWork = {}) {
        return waitForMatchingEvent(timeOut, std::move(matching), std::move(startWork),
                                    Platform::CancellationToken());
    }

    // The common algorithm: subscribe a sink to eventPublisher(), start the
    // timer on clock(), run startWork, then block until one of them claims.
    EventPtr waitForMatchingEvent(std::optional<double> timeOut, Matcher matches, StartWork startWork,
                                  Platform::CancellationToken token) override;

    // Seconds to the timer's duration: truncated nanoseconds; negative or
    // not-a-number is 0, beyond the clock's range is its maximum.
    static Platform::Clock::Duration timeOutDuration(double seconds);
};

} // namespace Shared
