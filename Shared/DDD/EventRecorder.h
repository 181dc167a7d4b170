#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Reactive/AnyCancellable.h"
#include "Shared/DDD/EventBus.h"

namespace Shared {

// Keeps every event a bus publishes, in arrival order, for inspection.
// `events` is appended to on the bus queue: read it from elsewhere only
// while nothing is published, or after stopRecording().
class EventRecorder {
public:
    explicit EventRecorder(std::shared_ptr<EventBus> eventBus) : eventBus(std::move(eventBus)) {}

    // Subscribes; calling it twice records every event twice.
    void record();
    // Cancels every subscription; what was recorded stays.
    void stopRecording();
    // One pretty-printed JSON text per event; an event whose text is not
    // UTF-8 is skipped, any other encoding error is thrown.
    std::vector<std::string> jsonEvents() const;

    std::vector<Platform::AnyCancellable> cancellables;
    const std::shared_ptr<EventBus> eventBus;
    std::vector<EventPtr> events;
};

} // namespace Shared
