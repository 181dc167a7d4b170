#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/JSON.h"
#include "Shared/DDD/TypeNames.h"
#include "Shared/Flux/Action.h"

namespace Shared {

// A domain event: the outcome of durable work or of a service. Concrete
// events are value types derived through EventType<> (EventType.h), with an
// explicit `qualifiedTypeName` and to_json/from_json for their coding keys.
class Event : public Action {
public:
    // The stable "Quillo<Module>.<Type>" name of the concrete type.
    virtual std::string_view eventTypeName() const = 0;
    // The event with its own coding keys.
    virtual Platform::JSON toJSON() const = 0;

    // `<Type>(field: value, ...)`, built from the JSON form.
    std::string actionDescription() const override;
    // The qualified type name (events have no cases).
    std::string actionKey() const override { return std::string(eventTypeName()); }
};

// Events travel between threads as shared immutable values.
using EventPtr = std::shared_ptr<const Event>;

// `<unqualified name>(key: value, ...)` of a JSON object (other values as JSON text).
std::string describeFields(std::string_view unqualifiedName, const Platform::JSON& fields);

// Reports a failed piece of work; every failure event stores its text in `error`.
class FailureEvent {
public:
    virtual ~FailureEvent() = default;
    std::string error;

protected:
    FailureEvent() = default;
    explicit FailureEvent(std::string error) : error(std::move(error)) {}
};

// The event belongs to a session (one user-visible job); a UUID text.
class SessionEvent {
public:
    virtual ~SessionEvent() = default;
    std::string sessionUuid;

protected:
    SessionEvent() = default;
    explicit SessionEvent(std::string sessionUuid) : sessionUuid(std::move(sessionUuid)) {}
};

// An event about one file, recorded by the file-event archive.
class ArchivableFileEvent : public Event {
public:
    // The file's absolute path; none when the event has no file.
    virtual std::optional<std::string> absoluteFilePath() const = 0;
    // The domain object the file belongs to.
    virtual std::string entityUuid() const = 0;
    // What happened; the system's file events answer their qualified type name.
    virtual std::string eventName() const { return std::string(eventTypeName()); }
};

using ArchivableFileEventPtr = std::shared_ptr<const ArchivableFileEvent>;

// An event about many files, one archivable record per file.
class ProvideArchivableFileEvent : public Event {
public:
    virtual std::vector<ArchivableFileEventPtr> archivableFileEvents() const = 0;
};

// A handler of one event type.
template <typename TEvent> class EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual void handle(const TEvent& event) = 0;
};

// A step that a bus runs for every published event; may throw.
class EventBusMiddleware {
public:
    virtual ~EventBusMiddleware() = default;
    virtual void process(const EventPtr& event) = 0;
};

// The pretty-printed JSON of the event (dates as seconds since 2001); none
// when it cannot be encoded, after one diagnostic line on standard output.
std::optional<std::string> prettyJSON(const Event& event);

} // namespace Shared
