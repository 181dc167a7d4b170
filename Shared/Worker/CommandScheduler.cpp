/*
 * Turns commands and workflows into message rows whose starting status reflects what they wait
 * for. A workflow is first flattened into entries, each naming a predecessor message or group;
 * then store runs a build function that looks dependencies up through a QueueSnapshot and creates
 * the messages, and saves them afterwards. Because look-ups precede saving, rows of the same batch
 * are invisible to them, and the code sets such successors to pending. A GRDB queue does all this
 * in one write transaction, while other queues use separate calls followed by a sweep.
 */
#include "Shared/Worker/CommandScheduler.h"

#include <map>

#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MessageQueue/Queue/QueueSQL.h"
#include "MessageQueue/Records/Message.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Shared/Utils/SharedLog.h"

namespace Shared {

using MessageQueue::Message;
using MessageQueue::MessageStatus;

void to_json(Platform::JSON& j, const SessionsCancelledEvent& event) {
    j = {{"sessionUuids", event.sessionUuids}};
}
void from_json(const Platform::JSON& j, SessionsCancelledEvent& event) {
    event.sessionUuids = j.at("sessionUuids").get<std::vector<std::string>>();
}

namespace {

// Look-ups inside the queue's own write transaction.
class TransactionSnapshot : public QueueSnapshot {
public:
    explicit TransactionSnapshot(MessageQueue::Connection& db) : db_(db) {}
    std::optional<MessageStatus> statusOf(const std::string& uuid) override {
        auto m = MessageQueue::QueueSQL::fetchByUuid(db_, uuid);
        if (!m)
            return std::nullopt;
        return m->status;
    }
    std::int64_t unfinishedCount(const std::string& groupUuid) override {
        // COUNT yields a row even when nothing matches, so an unknown group counts as 0, which the
        // callers treat as finished.
        MessageQueue::Statement s(db_.handle(),
                                  "SELECT COUNT(*) FROM message WHERE groupUuid = ? AND status IN (0, 1, 2)");
        s.bindAll({groupUuid});
        return s.step() ? s.int64(0) : 0;
    }

private:
    MessageQueue::Connection& db_;
};

// Queues without transactions: answered by separate queue calls.
class QueueCallSnapshot : public QueueSnapshot {
public:
    explicit QueueCallSnapshot(MessageQueue::MessageQueue& q) : q_(q) {}
    std::optional<MessageStatus> statusOf(const std::string& uuid) override {
        auto m = q_.message(uuid);
        if (!m)
            return std::nullopt;
        return m->status;
    }
    std::int64_t unfinishedCount(const std::string& groupUuid) override {
        return q_.countActiveGroupUuid(groupUuid);
    }

private:
    MessageQueue::MessageQueue& q_;
};

} // namespace

CommandScheduler::CommandScheduler(std::shared_ptr<MessageQueue::MessageQueue> messageQueue,
                                   std::shared_ptr<CommandConsumerRegistry> consumers)
    : messageQueue_(std::move(messageQueue)), consumers_(std::move(consumers)) {}

std::vector<Message>
CommandScheduler::store(const std::function<std::vector<Message>(QueueSnapshot&)>& build) {
    // The transaction is reachable only through the concrete queue type, hence the cast; any other
    // implementation takes the path below.
    if (auto* grdb = dynamic_cast<MessageQueue::GRDBMessageQueue*>(messageQueue_.get())) {
        return grdb->connection().dbPool->write([&](MessageQueue::Connection& db) {
            TransactionSnapshot snapshot(db);
            // The build function finishes before the first row is saved, so a command that throws
            // while being encoded leaves nothing stored.
            auto messages = build(snapshot);
            std::vector<Message> stored;
            for (const auto& m : messages) {
                MessageQueue::QueueSQL::saveRow(db, m, true);
                // Read back so that the caller gets the row as the database holds it, not the
                // message as built.
                if (auto row = MessageQueue::QueueSQL::fetchByUuid(db, m.uuid))
                    stored.push_back(*row);
            }
            return stored;
        });
    }
    QueueCallSnapshot snapshot(*messageQueue_);
    auto messages = build(snapshot);
    messageQueue_->save(messages);
    // A dependency may have finished between look-up and insert: release what it strands.
    messageQueue_->sweepPendingMessages();
    // Reading after the sweep lets a returned message show a status the sweep changed. If the
    // queue no longer finds the message, the built one is returned instead.
    std::vector<Message> stored;
    for (const auto& m : messages)
        stored.push_back(messageQueue_->message(m.uuid).value_or(m));
    return stored;
}

// Only writes a log entry; the message is stored regardless. Without a consumer registry the check
// is skipped.
void CommandScheduler::checkAConsumerExecutes(const std::string& name) const {
    if (consumers_ && !consumers_->isClaimed(name))
        sharedLog(SharedLogLevel::severe,
                  "CommandScheduler: no consumer executes " + name + " \u2014 the message will stay queued");
}

// Translates the state of a predecessor into the starting status of its successor. A group counts
// only unfinished members, so one whose members all failed still gives ready, whereas a single
// failed message gives failed.
MessageStatus CommandScheduler::dependencyStatus(const std::string& uuid, bool isGroup,
                                                 QueueSnapshot& snapshot) {
    if (isGroup)
        return snapshot.unfinishedCount(uuid) == 0 ? MessageStatus::ready : MessageStatus::pending;
    auto status = snapshot.statusOf(uuid);
    // An unknown uuid is taken as not stored yet. In a serial plan of A then B, B is built before
    // A is saved, so B must start pending.
    if (!status)
        return MessageStatus::pending;
    switch (*status) {
    case MessageStatus::pending:
    case MessageStatus::ready:
    case MessageStatus::locked:
        return MessageStatus::pending;
    case MessageStatus::done:
        return MessageStatus::ready;
    // The successor takes over the end status of its predecessor: a command placed after a
    // cancelled message is stored as cancelled instead of waiting for a done that has not come.
    default:
        return *status; // failed, cancelled, stop
    }
}

Message CommandScheduler::message(const SchedulableCommand& command,
                                  const std::optional<std::string>& sessionUuid,
                                  const std::optional<std::string>& after, bool afterIsGroup,
                                  const std::optional<std::string>& in, std::optional<MessageStatus> hint,
                                  QueueSnapshot& snapshot) const {
    auto m = messageEncoder_.makeMessage(command);
    checkAConsumerExecutes(m.name);
    // A command that carries its own session keeps it, even when the caller passes a different
    // one.
    if (auto* own = dynamic_cast<const HasSessionUuid*>(&command))
        m.sessionUuid = own->sessionUuid;
    else if (sessionUuid)
        m.sessionUuid = sessionUuid;
    m.uuid = command.uuid;
    m.entityUuid = command.entityUuid();
    // Without a predecessor the message keeps the ready status given by makeMessage, and any hint
    // is ignored.
    if (after) {
        m.parentUuid = after;
        m.status = hint ? *hint : dependencyStatus(*after, afterIsGroup, snapshot);
    }
    // A command outside any group forms a group of one: uuid m1 gets groupUuid m1.
    m.groupUuid = in ? *in : m.uuid;
    return m;
}

Message CommandScheduler::schedule(const SchedulableCommand& command,
                                   const std::optional<std::string>& sessionUuid,
                                   const std::optional<std::string>& after,
                                   const std::optional<std::string>& in) {
    auto stored = store([&](QueueSnapshot& snapshot) {
        auto m = message(command, sessionUuid, after, false, in, std::nullopt, snapshot);
        sharedLog(SharedLogLevel::verbose, "CommandScheduler: schedule " + m.name + " uuid: " + m.uuid +
                                               " at status:" + MessageQueue::toString(m.status));
        return std::vector<Message>{m};
    });
    return stored.front();
}

Message CommandScheduler::scheduleAfterGroup(const SchedulableCommand& command,
                                             const std::optional<std::string>& sessionUuid,
                                             const std::string& afterGroup,
                                             const std::optional<std::string>& in) {
    auto stored = store([&](QueueSnapshot& snapshot) {
        auto m = message(command, sessionUuid, afterGroup, true, in, std::nullopt, snapshot);
        sharedLog(SharedLogLevel::verbose, "CommandScheduler: schedule " + m.name + " uuid: " + m.uuid +
                                               " at status:" + MessageQueue::toString(m.status) +
                                               " afterGroup:" + afterGroup);
        return std::vector<Message>{m};
    });
    return stored.front();
}

void CommandScheduler::scheduleCommands(
    const std::vector<std::shared_ptr<const SchedulableCommand>>& commands,
    const std::optional<std::string>& sessionUuid, const std::string& afterGroup,
    const std::optional<std::string>& in) {
    // Returns before store, so an empty list opens no write transaction.
    if (commands.empty())
        return;
    store([&](QueueSnapshot& snapshot) {
        // One count serves the whole batch. Nothing is saved until the build function returns, so
        // the answer could not change from one command to the next.
        auto hint = snapshot.unfinishedCount(afterGroup) == 0 ? MessageStatus::ready : MessageStatus::pending;
        std::vector<Message> messages;
        for (const auto& c : commands)
            messages.push_back(message(*c, sessionUuid, afterGroup, true, in, hint, snapshot));
        return messages;
    });
}

// Flattens the workflow recursively without touching the queue. For serial(A, concurrent(B, C),
// D), with g as the concurrent group, the entries are A with no predecessor, B and C after A in
// group g, and D after group g; the handle is D. The handle is what a following step has to wait
// for, and handleIsGroup says whether it is a message or a group uuid.
WorkflowPlan CommandScheduler::plan(const Workflow& workflow, const std::optional<std::string>& after,
                                    bool afterIsGroup, const std::optional<std::string>& in) {
    WorkflowPlan result;
    switch (workflow.caseType()) {
    case Workflow::CaseType::exec:
        result.entries.push_back(PlannedMessage{workflow.command(), after, afterIsGroup, in});
        result.handle = workflow.command().base->uuid;
        result.handleIsGroup = false;
        break;
    case Workflow::CaseType::serial: {
        // Each child waits for the handle of the one before it; the first inherits the predecessor
        // of the whole series.
        std::optional<std::string> dependency = after;
        bool dependencyIsGroup = afterIsGroup;
        for (const auto& child : workflow.workflows()) {
            auto sub = plan(child, dependency, dependencyIsGroup, in);
            result.entries.insert(result.entries.end(), sub.entries.begin(), sub.entries.end());
            dependency = sub.handle;
            dependencyIsGroup = sub.handleIsGroup;
        }
        // An empty series hands its own predecessor on, so the step after it still waits for the
        // right thing.
        result.handle = dependency;
        result.handleIsGroup = dependencyIsGroup;
        break;
    }
    case Workflow::CaseType::concurrent:
        for (const auto& child : workflow.workflows()) {
            // Siblings all get the same predecessor and so do not wait for one another. Their
            // shared group uuid is what lets a successor wait for them together.
            auto sub = plan(child, after, afterIsGroup, workflow.groupUuid());
            result.entries.insert(result.entries.end(), sub.entries.begin(), sub.entries.end());
        }
        result.handle = workflow.groupUuid();
        result.handleIsGroup = true;
        break;
    case Workflow::CaseType::inGroup: {
        // Only the group changes here. The handle stays that of the inner workflow, so for an
        // inner series of A then B a successor waits for message B, not for the group.
        auto sub = plan(workflow.workflow(), after, afterIsGroup, workflow.groupUuid());
        result = std::move(sub);
        break;
    }
    }
    return result;
}

std::optional<std::string> CommandScheduler::schedule(const Workflow& workflow,
                                                      const std::optional<std::string>& sessionUuid,
                                                      const std::optional<std::string>& after,
                                                      const std::optional<std::string>& in) {
    auto planned = plan(workflow, after, false, in);
    // Groups that get members from this plan, needed below because the queue cannot know those
    // members yet.
    std::set<std::string> ownGroups;
    for (const auto& e : planned.entries)
        if (e.group)
            ownGroups.insert(*e.group);
    store([&](QueueSnapshot& snapshot) {
        // Remembers the answer for groups outside ownGroups, so entries waiting for the same one
        // cost a single count and get the same status.
        std::map<std::string, bool> busy;
        std::vector<Message> messages;
        for (const auto& e : planned.entries) {
            // Left empty for a single-message predecessor: message then looks it up, finding the
            // real status of an outside message and pending for one in this plan.
            std::optional<MessageStatus> hint;
            if (e.after && e.afterIsGroup) {
                // Counting such a group now could give 0, as its new members are not saved, and
                // the successor would start ahead of them.
                if (ownGroups.count(*e.after)) {
                    hint = MessageStatus::pending; // its members are stored with this plan
                } else if (auto known = busy.find(*e.after); known != busy.end()) {
                    hint = known->second ? MessageStatus::pending : MessageStatus::ready;
                } else {
                    bool isBusy = snapshot.unfinishedCount(*e.after) > 0;
                    busy[*e.after] = isBusy;
                    hint = isBusy ? MessageStatus::pending : MessageStatus::ready;
                }
            }
            messages.push_back(
                message(*e.command.base, sessionUuid, e.after, e.afterIsGroup, e.group, hint, snapshot));
        }
        return messages;
    });
    // Empty when the plan has no entries and no predecessor was given, as for an empty series.
    return planned.handle;
}

void CommandScheduler::scheduleInBackground(const Workflow& workflow) {
    // Keeps the scheduler alive until the block has run. It requires that a shared_ptr already
    // owns the scheduler; otherwise shared_from_this throws in the calling thread.
    auto self = shared_from_this();
    Platform::DispatchQueue::global().async([self, workflow] {
        // The caller has already returned when this runs, so a failure is written to the log
        // instead of being thrown to it.
        try {
            self->schedule(workflow, std::nullopt);
        } catch (const std::exception& e) {
            sharedLog(SharedLogLevel::error, "[TaskScheduler] #schedule: error while scheduling workflow");
            sharedLog(SharedLogLevel::error, e.what());
        }
    });
}

} // namespace Shared
