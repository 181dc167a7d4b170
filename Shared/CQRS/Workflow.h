#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/JSON.h"
#include "Shared/CQRS/AnySchedulableCommand.h"
#include "Shared/CQRS/CommandHandler.h"
#include "Shared/DDD/EventType.h"

namespace Shared {

// A plan of further commands: one command, children in order, children side
// by side in a group, or a child whose commands join a group. Plain data,
// planned into messages by the command scheduler. Payloads are shared and
// immutable, so a workflow of any depth is a small value.
//
// JSON: {"type":"exec","exec":<envelope>} | {"type":"serial","serial":[...]} |
// {"type":"concurrent","concurrent":[...],"groupUuid":"..."} |
// {"type":"inGroup","groupUuid":"...","workflow":{...}}
class Workflow {
public:
    enum class CaseType { exec, serial, concurrent, inGroup };

    // The empty plan (serial of nothing).
    Workflow() = default;

    static Workflow exec(AnySchedulableCommand command);
    template <typename C>
    requires std::derived_from<C, SchedulableCommand>
    static Workflow exec(const C& command) { return exec(AnySchedulableCommand(command)); }
    static Workflow serial(std::vector<Workflow> workflows);
    static Workflow concurrent(std::string groupUuid, std::vector<Workflow> workflows);
    static Workflow inGroup(std::string groupUuid, Workflow workflow);

    // serial of nothing, shared.
    static const Workflow& empty();

    CaseType caseType() const { return type_; }
    // exec: the command.
    const AnySchedulableCommand& command() const;
    // serial, concurrent: the children; inGroup: its one child.
    const std::vector<Workflow>& workflows() const;
    // concurrent, inGroup.
    const std::string& groupUuid() const;
    // inGroup.
    const Workflow& workflow() const;

    // Textual form for logs, e.g. serial([exec(QuilloX.ACommand), ...]).
    std::string description() const;

private:
    CaseType type_ = CaseType::serial;
    std::optional<AnySchedulableCommand> command_;
    std::shared_ptr<const std::vector<Workflow>> children_;
    std::string groupUuid_;
};

std::string toString(Workflow::CaseType type);
std::optional<Workflow::CaseType> workflowCaseTypeFromString(std::string_view text);
void to_json(Platform::JSON& j, Workflow::CaseType type);
void from_json(const Platform::JSON& j, Workflow::CaseType& type);

void to_json(Platform::JSON& j, const Workflow& workflow);
// An unknown "type" is DecodingError(dataCorrupted); a missing key of the
// chosen case a key-not-found error; nested errors pass through.
void from_json(const Platform::JSON& j, Workflow& workflow);
Workflow workflowFromJSON(const Platform::JSON& j);

// A workflow builder's outcome.
struct WorkflowBuildedSuccessEvent final : EventType<WorkflowBuildedSuccessEvent, Event, SessionEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloShared.WorkflowBuildedSuccessEvent";
    WorkflowBuildedSuccessEvent() : workflow(Workflow::empty()) {}
    WorkflowBuildedSuccessEvent(Workflow workflow, std::string sessionUuid) : workflow(std::move(workflow)) {
        this->sessionUuid = std::move(sessionUuid);
    }
    Workflow workflow;
};
void to_json(Platform::JSON& j, const WorkflowBuildedSuccessEvent& event);
void from_json(const Platform::JSON& j, WorkflowBuildedSuccessEvent& event);

// Not a FailureEvent: it carries its own `error` and no session.
struct WorkflowBuildedFailedEvent final : EventType<WorkflowBuildedFailedEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloShared.WorkflowBuildedFailedEvent";
    WorkflowBuildedFailedEvent() = default;
    explicit WorkflowBuildedFailedEvent(std::string error) : error(std::move(error)) {}
    std::string error;
};
void to_json(Platform::JSON& j, const WorkflowBuildedFailedEvent& event);
void from_json(const Platform::JSON& j, WorkflowBuildedFailedEvent& event);

// A handler that orchestrates other work itself.
template <typename C, typename S, typename F> class Saga : public CommandHandler<C, S, F> {};

// A handler whose command may be scheduled.
template <typename C, typename S, typename F>
requires std::derived_from<C, SchedulableCommand>
class SchedulableSaga : public CommandHandler<C, S, F> {
};

// A saga whose success carries the workflow of its further work.
template <typename C>
requires std::derived_from<C, SchedulableCommand>
class WorkflowBuilder : public SchedulableSaga<C, WorkflowBuildedSuccessEvent, WorkflowBuildedFailedEvent> {
};

} // namespace Shared
