#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "MessageQueue/Records/Message.h"
#include "Platform/Foundation/QuilloError.h"
#include "Shared/CQRS/CommandHandler.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/CQRS/Workflow.h"
#include "Shared/Worker/CommandScheduler.h"
#include "Shared/Worker/MessageCoding.h"

namespace Shared {

// Errors of turning a message into a handler run. The text is the case name
// with its labelled values, e.g. unmanagedCommandHandler(commandname: "X.Y").
class WorkerErrors : public Platform::QuilloError {
public:
    enum class Code { unmanagedCommandHandler, invalidInput, invalidWorkflow };
    static WorkerErrors unmanagedCommandHandler(const std::string& commandname);
    static WorkerErrors invalidInput(const std::string& inputstr);
    static WorkerErrors invalidWorkflow(const Workflow& workflow, const std::string& error);
    Code code() const { return code_; }

private:
    WorkerErrors(Code c, std::string text) : QuilloError(std::move(text)), code_(c) {}
    Code code_;
};

// Answered when a wrapped handler gets a command of another type.
struct FailedToEraseEvent final : EventType<FailedToEraseEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloShared.FailedToEraseEvent";
    std::string typeName;
};
void to_json(Platform::JSON& j, const FailedToEraseEvent& e);
void from_json(const Platform::JSON& j, FailedToEraseEvent& e);

struct AnyCommandHandlerResult {
    bool isSuccess = false;
    std::shared_ptr<const Event> event;
};

// A handler instance with its types erased.
struct AnyCommandHandler {
    // Decodes a message's input as the handler's command type.
    std::function<std::shared_ptr<const Command>(const Platform::JSON&)> decodeCommand;
    std::function<AnyCommandHandlerResult(const Command&)> execute;
};

// What the task pool records on a handled message.
struct MessageHandlingResult {
    MessageQueue::MessageStatus status = MessageQueue::MessageStatus::failed;
    std::optional<std::string> output;
    std::optional<std::string> errorReason;
};

// Per worker pool: command names to handler types. Turns a queued message
// into a run of a fresh handler; a saga's workflow is queued before its
// message counts as done.
class CommandHandlerRegistry {
public:
    CommandHandlerRegistry(std::shared_ptr<CommandHandlerFactory> factory,
                           std::shared_ptr<CommandScheduler> scheduler)
        : factory_(std::move(factory)), commandScheduler_(std::move(scheduler)) {}

    // Keyed by the qualified name of H's command type; a later one replaces.
    // A schedulable command that a worker can run may also sit in a stored
    // workflow, so its envelope decoder is registered with it.
    template <CommandHandlerType H> void registerHandler() {
        using C = typename H::TCommand;
        if constexpr (std::derived_from<C, SchedulableCommand>)
            AnySchedulableCommand::registerType<C>();
        auto factory = factory_;
        handlerTypes_[std::string(C::qualifiedTypeName)] = [factory]() {
            auto handler = factory->template makeHandler<H>();
            AnyCommandHandler any;
            any.decodeCommand = [](const Platform::JSON& json) -> std::shared_ptr<const Command> {
                return std::make_shared<const C>(json.get<C>());
            };
            any.execute = [handler](const Command& command) -> AnyCommandHandlerResult {
                auto* typed = dynamic_cast<const C*>(&command);
                if (!typed) {
                    FailedToEraseEvent failed;
                    failed.typeName = std::string(C::qualifiedTypeName);
                    return {false, std::make_shared<const FailedToEraseEvent>(failed)};
                }
                auto result = handler->execute(*typed);
                if (auto s = result.successEvent())
                    return {true, std::make_shared<const typename H::TSuccessEvent>(*s)};
                return {false, std::make_shared<const typename H::TFailureEvent>(*result.failureEvent())};
            };
            return any;
        };
    }
    // Registers each type the factory can make; the others are skipped.
    template <CommandHandlerType... H> void registerHandlerTypes() { (registerIfMakeable<H>(), ...); }

    std::set<std::string> commandNames() const;
    // Throws WorkerErrors(unmanagedCommandHandler).
    AnyCommandHandler handler(const std::string& commandName) const;
    MessageHandlingResult handleMessage(const MessageQueue::Message& message) const noexcept;
    // Throws WorkerErrors(invalidWorkflow).
    void schedule(const WorkflowBuildedSuccessEvent& event,
                  const std::optional<std::string>& sessionUuid) const;

private:
    template <CommandHandlerType H> void registerIfMakeable() {
        if (factory_->template canMake<H>())
            registerHandler<H>();
    }

    std::shared_ptr<CommandHandlerFactory> factory_;
    std::shared_ptr<CommandScheduler> commandScheduler_;
    std::map<std::string, std::function<AnyCommandHandler()>> handlerTypes_;
};

} // namespace Shared
