#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "Shared/DDD/CombineEventBus.h"
#include "Shared/DDD/EventStreamer.h"

namespace Shared {

class EventStreamer;

// A bus that feeds named streams of all its events.
class HasEventStream {
public:
    virtual ~HasEventStream() = default;
    virtual std::shared_ptr<EventStreamer> makeStream(const std::string& id) = 0;
    virtual void removeStream(const std::string& id) = 0;
};

// A bus with one pre-publication hook per event type (see addHook<E>()).
class HasEventHooks {
public:
    using Hook = std::function<void(const EventPtr&)>;
    virtual ~HasEventHooks() = default;
    // The hook of the concrete type `type`, replacing an earlier one.
    virtual void addHook(std::type_index type, Hook hook) = 0;

    template <typename E> void addHook(std::function<void(const E&)> hook) {
        addHook(typeid(E), [hook = std::move(hook)](const EventPtr& event) {
            if (auto typed = dynamic_cast<const E*>(event.get()))
                hook(*typed);
        });
    }
};

// A bus with an ordered list of middlewares.
class HasEventMiddlewares {
public:
    virtual ~HasEventMiddlewares() = default;
    virtual void add(std::shared_ptr<EventBusMiddleware> middleware) = 0;
};

// The application's bus. Every publication runs, strictly in this order:
//   1. the one hook of the event's type (a throwing hook stops the event),
//   2. the subscribers of eventPublisher(), on the "EventBus" queue,
//   3. the middlewares, first added first (a throwing one stops the rest),
//   4. the named streams.
// One instance per run, held in the container's shared scope and also
// resolved as EventBus.
class PipelineEventBus : public EventBus,
                         public HasEventStream,
                         public HasEventHooks,
                         public HasEventMiddlewares {
public:
    using Hook = HasEventHooks::Hook;

    class Storage {
    public:
        std::shared_ptr<EventStreamer> replace(const std::string& id,
                                               std::shared_ptr<EventStreamer> streamer);
        std::shared_ptr<EventStreamer> take(const std::string& id);
        std::vector<std::shared_ptr<EventStreamer>> all() const;

    private:
        mutable std::mutex mutex_;
        std::map<std::string, std::shared_ptr<EventStreamer>> streamers_;
    };

    class HookRegistry {
    public:
        void set(std::type_index type, Hook hook);
        std::optional<Hook> hook(std::type_index type) const;

    private:
        mutable std::mutex mutex_;
        std::map<std::type_index, Hook> handlers_;
    };

    class MiddlewareRegistry {
    public:
        void add(std::shared_ptr<EventBusMiddleware> middleware);
        std::vector<std::shared_ptr<EventBusMiddleware>> middlewares() const;

    private:
        mutable std::mutex mutex_;
        std::vector<std::shared_ptr<EventBusMiddleware>> middlewares_;
    };

    // `clock` drives the waits' timers (Clock::standard() when null).
    explicit PipelineEventBus(std::shared_ptr<Platform::Clock> clock = nullptr);

    void publishEvent(EventPtr event, std::type_index type) override;
    Platform::AnyPublisher<EventPtr> eventPublisher() const override {
        return combineEventBus->eventPublisher();
    }
    std::shared_ptr<Platform::Clock> clock() const override { return combineEventBus->clock(); }

    // A new stream under `id`, replacing (without finishing) one stored there.
    std::shared_ptr<EventStreamer> makeStream(const std::string& id) override;
    // Finishes and forgets the stream under `id`; an unknown id is ignored.
    void removeStream(const std::string& id) override;

    // The one hook of a type, replacing an earlier one; hooks cannot be removed.
    using HasEventHooks::addHook;
    void addHook(std::type_index type, Hook hook) override { closureRegistry.set(type, std::move(hook)); }
    // Appends; adding one twice runs it twice.
    void add(std::shared_ptr<EventBusMiddleware> middleware) override {
        middlewareRegistry.add(std::move(middleware));
    }

    const std::shared_ptr<CombineEventBus> combineEventBus;
    Storage streamStorage;
    HookRegistry closureRegistry;
    MiddlewareRegistry middlewareRegistry;
};

} // namespace Shared
