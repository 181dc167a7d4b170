/*
 * Runs the command in a queued message and reduces the outcome to a status, an output text and an
 * error reason. The message's name selects a maker stored at registration, the maker builds a
 * handler, and that handler's type-erased functions decode the JSON input and execute it. When the
 * success event carries a workflow, the workflow goes to the scheduler before the message is
 * reported done. Errors on this path end up as failed results and do not leave handleMessage.
 */
#include "Shared/Worker/CommandHandlerRegistry.h"

#include "Shared/Utils/SharedLog.h"

namespace Shared {

using MessageQueue::MessageStatus;

WorkerErrors WorkerErrors::unmanagedCommandHandler(const std::string& commandname) {
    return WorkerErrors(Code::unmanagedCommandHandler,
                        "unmanagedCommandHandler(commandname: \"" + commandname + "\")");
}
WorkerErrors WorkerErrors::invalidInput(const std::string& inputstr) {
    return WorkerErrors(Code::invalidInput, "invalidInput(inputstr: \"" + inputstr + "\")");
}
WorkerErrors WorkerErrors::invalidWorkflow(const Workflow& workflow, const std::string& error) {
    return WorkerErrors(Code::invalidWorkflow, "invalidWorkflow(workflow: " + workflow.description() +
                                                   ", error: \"" + error + "\")");
}

void to_json(Platform::JSON& j, const FailedToEraseEvent& e) {
    j = {{"typeName", e.typeName}};
}
void from_json(const Platform::JSON& j, FailedToEraseEvent& e) {
    e.typeName = j.at("typeName").get<std::string>();
}

std::set<std::string> CommandHandlerRegistry::commandNames() const {
    std::set<std::string> names;
    for (const auto& [name, maker] : handlerTypes_)
        names.insert(name);
    return names;
}

AnyCommandHandler CommandHandlerRegistry::handler(const std::string& commandName) const {
    auto it = handlerTypes_.find(commandName);
    if (it == handlerTypes_.end())
        throw WorkerErrors::unmanagedCommandHandler(commandName);
    // The map holds makers, not handlers, so makeHandler is called again for each look-up.
    return it->second();
}

void CommandHandlerRegistry::schedule(const WorkflowBuildedSuccessEvent& event,
                                      const std::optional<std::string>& sessionUuid) const {
    try {
        // The workflow starts with no predecessor and no enclosing group; only the session is
        // handed on from the message that produced it.
        commandScheduler_->schedule(event.workflow, sessionUuid, std::nullopt, std::nullopt);
    } catch (const std::exception& e) {
        sharedLog(SharedLogLevel::error,
                  "CommandHandlerRegistry | can't plan workflow " + event.workflow.description());
        throw WorkerErrors::invalidWorkflow(event.workflow, e.what());
    }
}

// Being noexcept, this must turn every exception into a result, since one that escaped would
// terminate the process. The inner try reports standard exceptions with their text. The outer one
// takes anything else, including an exception thrown while the inner catch block logs or builds
// its strings.
MessageHandlingResult
CommandHandlerRegistry::handleMessage(const MessageQueue::Message& message) const noexcept {
    try {
        try {
            auto any = handler(message.name);
            MessageDecoder decoder;
            auto json = decoder.parse(message.input);
            std::shared_ptr<const Command> command;
            // The JSON library's own exceptions are translated here, so a missing key is reported
            // as keyNotFound and a wrong type as typeMismatch, the same errors MessageDecoder
            // raises for typed decoding.
            try {
                command = any.decodeCommand(json);
            } catch (const nlohmann::json::out_of_range& e) {
                throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound, e.what());
            } catch (const nlohmann::json::type_error& e) {
                throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch, e.what());
            }
            // The result is dereferenced below, so a null command has to stop here.
            if (!command)
                throw WorkerErrors::invalidInput(message.input);
            sharedLog(SharedLogLevel::verbose,
                      "CommandHandlerRegistry | execute " + message.name + " with uuid:" + message.uuid);
            auto result = any.execute(*command);
            MessageEncoder encoder;
            if (!result.isSuccess) {
                sharedLog(SharedLogLevel::warning, "CommandHandlerRegistry | failure of " + message.name +
                                                       " with uuid:" + message.uuid);
                // A failed command still records its failure event as output, so the details are
                // kept beside the fixed reason text.
                auto output = encoder.stringify(result.event->toJSON());
                return {MessageStatus::failed, output, std::string("Command Failed")};
            }
            sharedLog(SharedLogLevel::verbose,
                      "CommandHandlerRegistry | success of " + message.name + " with uuid:" + message.uuid);
            // Scheduling comes before the done result: if the follow-up workflow cannot be stored,
            // the message must be failed, or the saga would look finished with its steps never
            // queued.
            if (auto* saga = dynamic_cast<const WorkflowBuildedSuccessEvent*>(result.event.get())) {
                try {
                    schedule(*saga, message.sessionUuid);
                } catch (const std::exception& e) {
                    // Stays empty when the event cannot be encoded, so that a second error does
                    // not hide the scheduling error reported below.
                    std::optional<std::string> output;
                    try {
                        output = encoder.stringify(result.event->toJSON());
                    } catch (...) {
                        // The failure is reported without the event's text.
                    }
                    return {MessageStatus::failed, output, std::string("Schedule failed: ") + e.what()};
                }
            }
            auto output = encoder.stringify(result.event->toJSON());
            return {MessageStatus::done, output, std::nullopt};
        } catch (const std::exception& e) {
            sharedLog(SharedLogLevel::error,
                      std::string("CommandHandlerRegistry | fail to handle message ") + e.what());
            return {MessageStatus::failed, std::nullopt, std::string(e.what())};
        }
    } catch (...) {
        return {MessageStatus::failed, std::nullopt, std::string("unknown error")};
    }
}

} // namespace Shared
