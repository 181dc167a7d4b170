/*
 * Delivers each event to the subscribers on one serial queue, with a log line before it.
 * Exceptions from a subscriber are logged and end there, so the publisher never sees them.
 */
#include "Shared/DDD/CombineEventBus.h"

#include "Shared/Modules/SharedModule.h"

namespace Shared {

CombineEventBus::CombineEventBus(std::shared_ptr<Platform::Clock> clock)
    : queue("EventBus"), clock_(clock ? std::move(clock) : Platform::Clock::standard()) {}

void CombineEventBus::deliver(const EventPtr& event) const {
    auto logger = SharedModule::logger();
    logger->logLazy(Platform::LogLevel::debug,
                    [&] { return "[EventBus] publish event " + event->actionDescription(); });
    try {
        eventSubject.send(event);
    } catch (const std::exception& error) {
        logger->error("[EventBus] a subscriber failed on {}: {}", event->actionName(), error.what());
    } catch (...) {
        logger->error("[EventBus] a subscriber failed on {}", event->actionName());
    }
}

void CombineEventBus::publishEvent(EventPtr event, std::type_index) {
    if (!event)
        return;
    // Waiting on the queue from its own work would deadlock, so a nested publication is queued.
    // That closure holds its own reference to the event, since this call returns before delivery.
    if (queue.isCurrent()) {
        queue.async([this, event] { deliver(event); });
        return;
    }
    queue.sync([&] { deliver(event); });
}

} // namespace Shared
