/*
 * Turns loggable events into rows and stores them synchronously on the publishing thread, so an
 * exception reaches the publisher.
 */
#include "Shared/DDD/MiddleWares/GRDBLoggingMiddleware.h"

#include "Platform/Foundation/UUID.h"
#include "Shared/Worker/MessageCoding.h"

namespace Shared {

MessageQueue::Event eventRow(const LoggableEvent& event) {
    auto uuid = Platform::UUID().uuidString();
    auto output = MessageEncoder().stringify(event.toJSON());
    return MessageQueue::Event(std::move(uuid), event.messageUuid(), event.result(),
                               std::string(event.eventTypeName()), std::move(output),
                               Platform::now(), event.entityUuid(), event.failedReason());
}

void GRDBLoggingMiddleware::process(const EventPtr& event) {
    // The cast also yields null for a null event, so null and non-loggable events are both passed
    // over without an error.
    auto loggable = dynamic_cast<const LoggableEvent*>(event.get());
    if (!loggable || !eventLogger)
        return;
    eventLogger->log(eventRow(*loggable));
}

} // namespace Shared
