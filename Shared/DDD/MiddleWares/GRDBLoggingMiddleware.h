#pragma once

#include <memory>
#include <optional>
#include <string>

#include "MessageQueue/Records/Message.h"
#include "Shared/DDD/Event.h"

namespace Shared {

// An event that can be written as one row of the queue's event log.
class LoggableEvent : public Event {
public:
    virtual std::string messageUuid() const = 0;
    virtual std::optional<std::string> entityUuid() const = 0;
    virtual std::optional<std::string> failedReason() const = 0;
    virtual MessageQueue::EventResult result() const = 0;
};

// The row of a loggable event: a new uuid, its qualified name, its JSON
// (the message encoder's text) and the current date. Throws the encoder's error.
MessageQueue::Event eventRow(const LoggableEvent& event);

// What the middleware needs of the event log: stores a row and returns it.
class EventLogWriter {
public:
    virtual ~EventLogWriter() = default;
    virtual MessageQueue::Event log(const MessageQueue::Event& event) = 0;
};

// Writes loggable events into the event log before the publication goes on;
// passes every failure up. Not installed by the application.
class GRDBLoggingMiddleware final : public EventBusMiddleware {
public:
    explicit GRDBLoggingMiddleware(std::shared_ptr<EventLogWriter> eventLogger)
        : eventLogger(std::move(eventLogger)) {}
    void process(const EventPtr& event) override;

    const std::shared_ptr<EventLogWriter> eventLogger;
};

} // namespace Shared
