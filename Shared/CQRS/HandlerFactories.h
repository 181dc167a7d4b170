#pragma once

#include <memory>
#include <stdexcept>

#include "Platform/DI/Container.h"
#include "Shared/CQRS/CommandHandler.h"
#include "Shared/DDD/EventBus.h"

namespace Shared {

// Builds command handlers. makeHandler<H>() resolves H and, when its
// registration left the handler without a publisher, gives it the
// registered EventBus (none registered: its events are dropped).
//
// A handler type the resolver cannot provide throws Platform::DIError
// naming the type, so the registry can fail that one message with a clear
// reason instead of stopping the process.
class CommandHandlerFactory {
public:
    virtual ~CommandHandlerFactory() = default;

    template <CommandHandlerType H> std::shared_ptr<H> makeHandler() {
        auto handler = resolver().template resolve<H>();
        if (handler->eventPublisherDelegate)
            return handler;
        if (auto bus = resolver().template resolveOptional<EventBus>())
            handler->eventPublisherDelegate = bus;
        return handler;
    }

    // Whether an instance of T can be provided; the instance is discarded.
    template <typename T> bool canMake() {
        try {
            return resolver().template resolveOptional<T>() != nullptr;
        } catch (...) {
            return false; // a factory that throws cannot provide one
        }
    }

protected:
    virtual Platform::Resolver& resolver() = 0;
};

// Builds query handlers (they publish nothing).
class QueryHandlerFactory {
public:
    virtual ~QueryHandlerFactory() = default;

    template <typename H> std::shared_ptr<H> makeHandler() { return resolver().template resolve<H>(); }

protected:
    virtual Platform::Resolver& resolver() = 0;
};

// The application's factories: they resolve from `container` and own no handler.
class ResolverCommandHandlerFactory final : public CommandHandlerFactory {
public:
    explicit ResolverCommandHandlerFactory(std::shared_ptr<Platform::Container> container)
        : container(std::move(container)) {}
    const std::shared_ptr<Platform::Container> container;

protected:
    Platform::Resolver& resolver() override { return *container; }
};

class ResolverQueryHandlerFactory final : public QueryHandlerFactory {
public:
    explicit ResolverQueryHandlerFactory(std::shared_ptr<Platform::Container> container)
        : container(std::move(container)) {}
    const std::shared_ptr<Platform::Container> container;

protected:
    Platform::Resolver& resolver() override { return *container; }
};

// Factories over a container they do not keep alive: a container caches its
// factories and the sagas that hold them, so a strong hold would be a cycle
// that outlives its owner. Asked for a handler after the container is gone,
// they throw std::logic_error.
inline Platform::Container& lockedContainer(const std::weak_ptr<Platform::Container>& container) {
    auto locked = container.lock();
    if (!locked)
        throw std::logic_error("a handler was asked for after its container was released");
    return *locked;
}

class WeakContainerCommandHandlerFactory final : public CommandHandlerFactory {
public:
    explicit WeakContainerCommandHandlerFactory(std::weak_ptr<Platform::Container> container)
        : container_(std::move(container)) {}

protected:
    Platform::Resolver& resolver() override { return lockedContainer(container_); }

private:
    std::weak_ptr<Platform::Container> container_;
};

class WeakContainerQueryHandlerFactory final : public QueryHandlerFactory {
public:
    explicit WeakContainerQueryHandlerFactory(std::weak_ptr<Platform::Container> container)
        : container_(std::move(container)) {}

protected:
    Platform::Resolver& resolver() override { return lockedContainer(container_); }

private:
    std::weak_ptr<Platform::Container> container_;
};

} // namespace Shared
