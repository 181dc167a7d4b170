/*
 * Runs each published event through a hook, the subscribers, the middlewares and the named
 * streams. Each of the three registries guards its own container and hands out copies, so no
 * registry lock is held while hooks, middlewares or streams run. Registrations made during a
 * publication are therefore possible, and affect only the steps whose copy has not been taken yet.
 */
#include "Shared/DDD/PipelineEventBus.h"

namespace Shared {

std::shared_ptr<EventStreamer> PipelineEventBus::Storage::replace(const std::string& id,
                                                                  std::shared_ptr<EventStreamer> streamer) {
    std::lock_guard guard(mutex_);
    // Indexing creates an empty slot for a new id, so the returned previous streamer is then null.
    auto& slot = streamers_[id];
    auto previous = std::move(slot);
    slot = std::move(streamer);
    // Returned rather than dropped here: releasing the last reference finishes its stream, which
    // should not happen under this lock.
    return previous;
}

std::shared_ptr<EventStreamer> PipelineEventBus::Storage::take(const std::string& id) {
    std::lock_guard guard(mutex_);
    auto it = streamers_.find(id);
    if (it == streamers_.end())
        return nullptr;
    auto streamer = std::move(it->second);
    streamers_.erase(it);
    return streamer;
}

std::vector<std::shared_ptr<EventStreamer>> PipelineEventBus::Storage::all() const {
    std::lock_guard guard(mutex_);
    std::vector<std::shared_ptr<EventStreamer>> list;
    for (const auto& [id, streamer] : streamers_)
        list.push_back(streamer);
    return list;
}

void PipelineEventBus::HookRegistry::set(std::type_index type, Hook hook) {
    std::lock_guard guard(mutex_);
    // Keyed by the exact type passed to publishEvent(), so a hook set for a base type does not run
    // for derived ones.
    handlers_.insert_or_assign(type, std::move(hook));
}

std::optional<PipelineEventBus::Hook> PipelineEventBus::HookRegistry::hook(std::type_index type) const {
    std::lock_guard guard(mutex_);
    auto it = handlers_.find(type);
    if (it == handlers_.end())
        return std::nullopt;
    return it->second;
}

void PipelineEventBus::MiddlewareRegistry::add(std::shared_ptr<EventBusMiddleware> middleware) {
    // Null is refused here because publishEvent() calls each middleware without checking.
    if (!middleware)
        return;
    std::lock_guard guard(mutex_);
    middlewares_.push_back(std::move(middleware));
}

std::vector<std::shared_ptr<EventBusMiddleware>> PipelineEventBus::MiddlewareRegistry::middlewares() const {
    std::lock_guard guard(mutex_);
    return middlewares_;
}

PipelineEventBus::PipelineEventBus(std::shared_ptr<Platform::Clock> clock)
    : combineEventBus(std::make_shared<CombineEventBus>(std::move(clock))) {}

void PipelineEventBus::publishEvent(EventPtr event, std::type_index type) {
    if (!event)
        return;
    // The hook runs outside the registry's lock: it may take its time, and
    // other publications may run their own hooks meanwhile.
    if (auto hook = closureRegistry.hook(type))
        (*hook)(event);
    combineEventBus->publishEvent(event, type);
    for (const auto& middleware : middlewareRegistry.middlewares())
        middleware->process(event);
    // Streams come last, so an event stopped by a throwing hook or middleware never reaches them.
    // A streamer removed after the copy was taken ignores the event.
    for (const auto& streamer : streamStorage.all())
        streamer->yield(event);
}

std::shared_ptr<EventStreamer> PipelineEventBus::makeStream(const std::string& id) {
    auto streamer = std::make_shared<EventStreamer>();
    auto previous = streamStorage.replace(id, streamer);
    // The replaced streamer is not finished by the replacement; it ends when
    // its last holder lets it go.
    return streamer;
}

void PipelineEventBus::removeStream(const std::string& id) {
    if (auto streamer = streamStorage.take(id))
        streamer->finish();
}

} // namespace Shared
