#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "Platform/Foundation/QuilloError.h"
#include "Shared/DDD/Event.h"

namespace Shared {

// A command failed: carries its failure event (any event).
class CommandHandlerErrors : public Platform::QuilloError {
public:
    enum class Code { commandHasFailed };

    static CommandHandlerErrors commandHasFailed(EventPtr event);

    Code code() const { return Code::commandHasFailed; }
    const EventPtr& event() const { return event_; }

    // The localised description: "Command failed with error:" formatted with
    // the command name (always empty: the error does not know it) and the
    // event's `error` when it is a FailureEvent, else its description.
    static std::string describe(const Event& event);

private:
    CommandHandlerErrors(EventPtr event, std::string description)
        : QuilloError(std::move(description), "Command failed with error:"), event_(std::move(event)) {}
    EventPtr event_;
};

// What a command handler answers: a success or a failure, each with its
// event. Handlers never throw; failures are results.
template <typename TSuccessEvent, typename TFailureEvent> class CommandHandlerResult {
public:
    struct Success {
        TSuccessEvent event;
    };
    struct Failure {
        TFailureEvent event;
    };

    static CommandHandlerResult success(TSuccessEvent event) {
        return CommandHandlerResult(Success{std::move(event)});
    }
    static CommandHandlerResult failure(TFailureEvent event) {
        return CommandHandlerResult(Failure{std::move(event)});
    }

    bool isSuccess() const { return value_.index() == 0; }
    bool isFailure() const { return value_.index() == 1; }

    std::optional<TSuccessEvent> successEvent() const {
        if (auto s = std::get_if<Success>(&value_))
            return s->event;
        return std::nullopt;
    }
    std::optional<TFailureEvent> failureEvent() const {
        if (auto f = std::get_if<Failure>(&value_))
            return f->event;
        return std::nullopt;
    }
    // The success event, or throws CommandHandlerErrors carrying the failure event.
    TSuccessEvent successEventOrThrow() const {
        if (auto s = std::get_if<Success>(&value_))
            return s->event;
        throw CommandHandlerErrors::commandHasFailed(
            std::make_shared<const TFailureEvent>(std::get<Failure>(value_).event));
    }

    // The carried event, whichever case.
    const Event& event() const {
        if (auto s = std::get_if<Success>(&value_))
            return s->event;
        return std::get<Failure>(value_).event;
    }

    const std::variant<Success, Failure>& value() const { return value_; }

private:
    explicit CommandHandlerResult(Success s) : value_(std::move(s)) {}
    explicit CommandHandlerResult(Failure f) : value_(std::move(f)) {}
    std::variant<Success, Failure> value_;
};

} // namespace Shared
