/*
 * Collects a bus's events through subscriptions held in `cancellables` and turns the collected
 * ones into indented JSON text on request.
 */
#include "Shared/DDD/EventRecorder.h"

namespace Shared {

void EventRecorder::record() {
    auto subscription =
        eventBus->eventPublisher().sink([this](const Platform::Completion&) { stopRecording(); },
                                        [this](const EventPtr& event) { events.push_back(event); });
    cancellables.push_back(subscription);
}

void EventRecorder::stopRecording() {
    for (const auto& cancellable : cancellables)
        cancellable.cancel();
}

std::vector<std::string> EventRecorder::jsonEvents() const {
    std::vector<std::string> texts;
    for (const auto& event : events) {
        if (!event)
            continue;
        auto json = event->toJSON();
        try {
            texts.push_back(json.dump(2));
        } catch (const nlohmann::json::type_error& error) {
            // Id 316 is the library's invalid UTF-8 error. Only that event is left out, so the
            // result can be shorter than `events`.
            if (error.id == 316)
                continue; // not UTF-8
            throw;
        }
    }
    return texts;
}

} // namespace Shared
