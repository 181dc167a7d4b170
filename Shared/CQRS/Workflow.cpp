/*
 * Builds workflow trees, prints them and converts them to and from JSON. The factories set a case
 * tag plus just the fields that case uses, and the accessors give shared empty values for the
 * rest. Printing and writing switch on the tag and recurse into the children. Reading goes through
 * workflowFromJSON, which rebuilds each node with the same factories, and the success event's
 * converters reuse that path for their workflow.
 */
#include "Shared/CQRS/Workflow.h"

namespace Shared {
namespace {

// The accessors return references, so the fallback list has to outlive the call; a local vector
// would dangle.
const std::vector<Workflow>& noChildren() {
    static const std::vector<Workflow> none;
    return none;
}

} // namespace

Workflow Workflow::exec(AnySchedulableCommand command) {
    Workflow w;
    w.type_ = CaseType::exec;
    w.command_ = std::move(command);
    return w;
}

Workflow Workflow::serial(std::vector<Workflow> workflows) {
    Workflow w;
    w.type_ = CaseType::serial;
    // Copies of this workflow share the one const list, so copying a deep tree doesn't copy its
    // nodes.
    w.children_ = std::make_shared<const std::vector<Workflow>>(std::move(workflows));
    return w;
}

Workflow Workflow::concurrent(std::string groupUuid, std::vector<Workflow> workflows) {
    Workflow w;
    w.type_ = CaseType::concurrent;
    w.groupUuid_ = std::move(groupUuid);
    w.children_ = std::make_shared<const std::vector<Workflow>>(std::move(workflows));
    return w;
}

Workflow Workflow::inGroup(std::string groupUuid, Workflow workflow) {
    Workflow w;
    w.type_ = CaseType::inGroup;
    w.groupUuid_ = std::move(groupUuid);
    // The single child is kept as a list of one, so workflows() and workflow() read the same
    // storage.
    w.children_ = std::make_shared<const std::vector<Workflow>>(std::vector<Workflow>{std::move(workflow)});
    return w;
}

// Differs from a default-built Workflow just in holding an empty list instead of a null pointer;
// the accessors make both read alike.
const Workflow& Workflow::empty() {
    static const Workflow instance = serial({});
    return instance;
}

// For the other cases this is a command whose `base` is null, so callers must test `base` before
// using it.
const AnySchedulableCommand& Workflow::command() const {
    static const AnySchedulableCommand none;
    return command_ ? *command_ : none;
}

const std::vector<Workflow>& Workflow::workflows() const {
    return children_ ? *children_ : noChildren();
}

const std::string& Workflow::groupUuid() const {
    return groupUuid_;
}

// Doesn't check the case: a serial or concurrent workflow gives its first child, and one without
// children gives the empty plan.
const Workflow& Workflow::workflow() const {
    return children_ && !children_->empty() ? children_->front() : empty();
}

// Two commands named A and B in order print as serial([exec(A), exec(B)]); inGroup prints its
// child without brackets.
std::string Workflow::description() const {
    auto list = [this] {
        std::string text = "[";
        bool first = true;
        for (const auto& child : workflows()) {
            if (!first)
                text += ", ";
            first = false;
            text += child.description();
        }
        return text + "]";
    };
    switch (type_) {
    case CaseType::exec:
        return "exec(" + (command().base ? std::string(command().base->commandTypeName()) : std::string()) +
               ")";
    case CaseType::serial:
        return "serial(" + list() + ")";
    case CaseType::concurrent:
        return "concurrent(groupUuid: \"" + groupUuid_ + "\", " + list() + ")";
    case CaseType::inGroup:
        return "inGroup(groupUuid: \"" + groupUuid_ + "\", " + workflow().description() + ")";
    }
    return {};
}

// These words are also the "type" values in the JSON, so changing one makes workflows already
// stored under the old word fail to decode.
std::string toString(Workflow::CaseType type) {
    switch (type) {
    case Workflow::CaseType::exec:
        return "exec";
    case Workflow::CaseType::serial:
        return "serial";
    case Workflow::CaseType::concurrent:
        return "concurrent";
    case Workflow::CaseType::inGroup:
        return "inGroup";
    }
    return {};
}

std::optional<Workflow::CaseType> workflowCaseTypeFromString(std::string_view text) {
    // Matching is exact, so "Serial" finds nothing. A new case must be added to this list too, or
    // it could be written but not read back.
    for (auto type : {Workflow::CaseType::exec, Workflow::CaseType::serial, Workflow::CaseType::concurrent,
                      Workflow::CaseType::inGroup})
        if (toString(type) == text)
            return type;
    return std::nullopt;
}

void to_json(Platform::JSON& j, Workflow::CaseType type) {
    j = toString(type);
}

void from_json(const Platform::JSON& j, Workflow::CaseType& type) {
    auto text = j.get<std::string>();
    auto parsed = workflowCaseTypeFromString(text);
    if (!parsed)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      "Cannot initialize Workflow.CaseType from invalid String value " +
                                          text);
    // Assigned after the check, so a failed decode leaves the caller's value untouched.
    type = *parsed;
}

void to_json(Platform::JSON& j, const Workflow& workflow) {
    j = Platform::JSON::object();
    j["type"] = workflow.caseType();
    // Writes the keys of the active case alone; nested workflows come back through this same
    // function.
    switch (workflow.caseType()) {
    case Workflow::CaseType::exec:
        j["exec"] = workflow.command();
        break;
    case Workflow::CaseType::serial:
        j["serial"] = workflow.workflows();
        break;
    case Workflow::CaseType::concurrent:
        j["concurrent"] = workflow.workflows();
        j["groupUuid"] = workflow.groupUuid();
        break;
    case Workflow::CaseType::inGroup:
        j["groupUuid"] = workflow.groupUuid();
        j["workflow"] = workflow.workflow();
        break;
    }
}

Workflow workflowFromJSON(const Platform::JSON& j) {
    auto type = j.at("type").get<Workflow::CaseType>();
    // One child that fails to decode throws out of the whole tree; no partial list is returned.
    auto children = [&](const char* key) {
        std::vector<Workflow> list;
        for (const auto& child : j.at(key))
            list.push_back(workflowFromJSON(child));
        return list;
    };
    switch (type) {
    case Workflow::CaseType::exec:
        return Workflow::exec(j.at("exec").get<AnySchedulableCommand>());
    case Workflow::CaseType::serial:
        return Workflow::serial(children("serial"));
    case Workflow::CaseType::concurrent: {
        // Children are read before the group, so when both keys are missing the error is about
        // "concurrent".
        auto list = children("concurrent");
        return Workflow::concurrent(j.at("groupUuid").get<std::string>(), std::move(list));
    }
    case Workflow::CaseType::inGroup: {
        auto group = j.at("groupUuid").get<std::string>();
        return Workflow::inGroup(std::move(group), workflowFromJSON(j.at("workflow")));
    }
    }
    return Workflow::empty();
}

void from_json(const Platform::JSON& j, Workflow& workflow) {
    workflow = workflowFromJSON(j);
}

void to_json(Platform::JSON& j, const WorkflowBuildedSuccessEvent& event) {
    j = Platform::JSON::object();
    j["workflow"] = event.workflow;
    j["sessionUuid"] = event.sessionUuid;
}

void from_json(const Platform::JSON& j, WorkflowBuildedSuccessEvent& event) {
    // Calls the decoder directly, so a bad nested workflow raises the same errors here as when
    // decoded alone.
    event.workflow = workflowFromJSON(j.at("workflow"));
    event.sessionUuid = j.at("sessionUuid").get<std::string>();
}

void to_json(Platform::JSON& j, const WorkflowBuildedFailedEvent& event) {
    j = Platform::JSON::object();
    j["error"] = event.error;
}

void from_json(const Platform::JSON& j, WorkflowBuildedFailedEvent& event) {
    event.error = j.at("error").get<std::string>();
}

} // namespace Shared
