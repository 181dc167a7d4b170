#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

#include "Shared/CQRS/Command.h"
#include "Shared/CQRS/CommandHandlerResult.h"
#include "Shared/DDD/EventPublisherDelegate.h"

namespace Shared {

// Executes one kind of command. Handlers are built by the handler factory
// out of the container (one per use unless the registration shares one) and
// may be called concurrently from the worker's pool.
//
//   class CreateSourceCommandHandler final
//       : public CommandHandler<CreateSourceCommand, SourceCreationSucceededEvent, SourceCreationFailedEvent>
//       {
//   public:
//       Result execute(const CreateSourceCommand& command) override;
//   };
template <typename Command_, typename SuccessEvent_, typename FailureEvent_>
class CommandHandler : public HasEventPublisherDelegate {
public:
    using TCommand = Command_;
    using TSuccessEvent = SuccessEvent_;
    using TFailureEvent = FailureEvent_;
    using Result = CommandHandlerResult<TSuccessEvent, TFailureEvent>;

    // Never throws: every outcome, failures included, is a result.
    virtual Result execute(const TCommand& command) = 0;

    // Publishes through eventPublisherDelegate (nothing without one);
    // passes on what the delegate throws.
    template <typename E> void publish(const E& event) {
        if (auto delegate = eventPublisherDelegate)
            delegate->publish(event);
    }
    // Publishes the result's success or failure event.
    void publish(const Result& result) {
        if (auto success = result.successEvent())
            publish(*success);
        else
            publish(*result.failureEvent());
    }
};

// H is a command handler type.
// clang-format off
template <typename H>
concept CommandHandlerType = requires {
    typename H::TCommand;
    typename H::TSuccessEvent;
    typename H::TFailureEvent;
} && std::derived_from<H, CommandHandler<typename H::TCommand, typename H::TSuccessEvent, typename H::TFailureEvent>>;
// clang-format on

// A copy of the handler publishing to `delegate` when one is given; the
// handler itself (its delegate unchanged) when none is.
template <CommandHandlerType H>
requires std::copy_constructible<H> std::shared_ptr<H>
dispatchOnOptional(const std::shared_ptr<H>& handler,
                   const std::shared_ptr<EventPublisherDelegate>& delegate) {
    if (!delegate || !handler)
        return handler;
    auto copy = std::make_shared<H>(*handler);
    copy->eventPublisherDelegate = delegate;
    return copy;
}

// Answers one kind of query; may throw.
template <typename Query_, typename Result_> class QueryHandler {
public:
    using TQuery = Query_;
    using TResult = Result_;
    virtual ~QueryHandler() = default;
    virtual TResult execute(const TQuery& query) = 0;
};

// Receives a handler's progress. Calls never wait on the work they report.
class CommandHandlerProgressDelegate {
public:
    virtual ~CommandHandlerProgressDelegate() = default;
    // Completed units -1, total kept.
    virtual void setIndeterminate() = 0;
    virtual void setTotalWorkUnits(std::int64_t total) = 0;
    virtual void setCompletedUnits(std::int64_t completed) = 0;
    virtual std::int64_t completedUnits() = 0;
    virtual void didProgress(std::int64_t byWorkUnits) = 0;
    // Marks the progress finished once; later calls change nothing.
    virtual void finishProgress() = 0;
};

// For handlers that are plain objects: a weak reference, attached by whoever
// runs the handler before execute().
class HasCommandHandlerProgressDelegate {
public:
    virtual ~HasCommandHandlerProgressDelegate() = default;
    std::weak_ptr<CommandHandlerProgressDelegate> progressDelegate;
};

// The same for handlers that serialise their own state: a strong reference
// behind two operations.
class HasAsyncCommandHandlerProgressDelegate {
public:
    virtual ~HasAsyncCommandHandlerProgressDelegate() = default;
    virtual void setProgressDelegate(std::shared_ptr<CommandHandlerProgressDelegate> delegate) = 0;
    virtual std::shared_ptr<CommandHandlerProgressDelegate> progressDelegate() = 0;
};

} // namespace Shared
