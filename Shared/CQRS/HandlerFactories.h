#pragma once

#include <memory>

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

} // namespace Shared
