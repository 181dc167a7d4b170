#pragma once

#include <functional>
#include <optional>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Reactive/Publisher.h"
#include "Shared/DDD/Event.h"

// How listener services pick one event type out of a bus's eventPublisher():
//
//   auto chain = subscribe<SourceCreationSucceededEvent>(bus->eventPublisher(), [this](const auto& e) { ...
//   }); chain = subscribeAsync<IngestionEndedSuccessEvent>(chain, [this](const auto& e) { ... });
//   chain.sink([](const EventPtr&) {}).store(cancellables);
//
// Nothing runs until the chain is subscribed; releasing the sink's handle ends it.

namespace Shared {

// The events that are an E, as E values; the others are dropped.
template <typename E> Platform::AnyPublisher<E> events(const Platform::Publisher<EventPtr>& upstream) {
    return upstream.compactMap([](const EventPtr& event) -> std::optional<E> {
        if (auto typed = dynamic_cast<const E*>(event.get()))
            return *typed;
        return std::nullopt;
    });
}

// Calls `handler` on the delivering thread (the bus queue) for every E that
// passes `filter` (when one is given), then passes every event on unchanged.
template <typename E>
Platform::AnyPublisher<EventPtr> subscribe(const Platform::Publisher<EventPtr>& upstream,
                                           std::function<void(const E&)> handler,
                                           std::function<bool(const E&)> filter = {}) {
    return upstream.map([handler = std::move(handler), filter = std::move(filter)](const EventPtr& event) {
        if (auto typed = dynamic_cast<const E*>(event.get()))
            if (!filter || filter(*typed))
                handler(*typed);
        return event;
    });
}

// Like subscribe, but each matching event is handled by its own work item on
// `queue` (the global queue by default): the bus does not wait for it, so
// events of one type may be handled concurrently and out of order.
template <typename E>
Platform::AnyPublisher<EventPtr> subscribeAsync(const Platform::Publisher<EventPtr>& upstream,
                                                std::function<void(const E&)> asyncHandler,
                                                std::function<bool(const E&)> filter = {},
                                                std::optional<Platform::DispatchQueue> queue = std::nullopt) {
    auto target = queue ? *queue : Platform::DispatchQueue::global();
    auto handler = std::make_shared<std::function<void(const E&)>>(std::move(asyncHandler));
    return upstream.map([handler, filter = std::move(filter), target](const EventPtr& event) {
        if (auto typed = dynamic_cast<const E*>(event.get()))
            if (!filter || filter(*typed))
                target.async([handler, event, typed] { (*handler)(*typed); });
        return event;
    });
}

} // namespace Shared
