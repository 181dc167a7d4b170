#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MessageQueue/Queue/MessageQueue.h"
#include "Shared/CQRS/Workflow.h"
#include "Shared/DDD/Event.h"
#include "Shared/Worker/CommandConsumerRegistry.h"
#include "Shared/Worker/MessageCoding.h"

namespace Shared {

// The sessions whose messages were cancelled.
struct SessionsCancelledEvent final : EventType<SessionsCancelledEvent> {
    static constexpr std::string_view qualifiedTypeName = "QuilloShared.SessionsCancelledEvent";
    std::vector<std::string> sessionUuids;
};
void to_json(Platform::JSON& j, const SessionsCancelledEvent& event);
void from_json(const Platform::JSON& j, SessionsCancelledEvent& event);

// Dependency look-ups made while the new rows are stored, inside the same
// write transaction when the queue offers one.
class QueueSnapshot {
public:
    virtual ~QueueSnapshot() = default;
    virtual std::optional<MessageQueue::MessageStatus> statusOf(const std::string& uuid) = 0;
    // Messages of the group that are pending, ready or locked.
    virtual std::int64_t unfinishedCount(const std::string& groupUuid) = 0;
};

// One entry of a flattened workflow.
struct PlannedMessage {
    AnySchedulableCommand command;
    std::optional<std::string> after;
    bool afterIsGroup = false;
    std::optional<std::string> group;
};

struct WorkflowPlan {
    std::vector<PlannedMessage> entries;
    std::optional<std::string> handle;
    bool handleIsGroup = false;
};

// Turns commands and workflows into queued messages, ready at once or
// waiting for a parent message or a group. Every scheduling call looks its
// dependencies up and stores its rows in one write transaction, so nothing
// that finishes in between can strand a row as pending.
class CommandScheduler : public std::enable_shared_from_this<CommandScheduler> {
public:
    CommandScheduler(std::shared_ptr<MessageQueue::MessageQueue> messageQueue,
                     std::shared_ptr<CommandConsumerRegistry> consumers);

    MessageQueue::Message schedule(const SchedulableCommand& command,
                                   const std::optional<std::string>& sessionUuid = {},
                                   const std::optional<std::string>& after = {},
                                   const std::optional<std::string>& in = {});
    MessageQueue::Message scheduleAfterGroup(const SchedulableCommand& command,
                                             const std::optional<std::string>& sessionUuid,
                                             const std::string& afterGroup,
                                             const std::optional<std::string>& in = {});
    // Nothing is stored when any command fails to encode.
    void scheduleCommands(const std::vector<std::shared_ptr<const SchedulableCommand>>& commands,
                          const std::optional<std::string>& sessionUuid, const std::string& afterGroup,
                          const std::optional<std::string>& in = {});
    // The uuid a successor of the whole workflow would wait for.
    std::optional<std::string> schedule(const Workflow& workflow,
                                        const std::optional<std::string>& sessionUuid,
                                        const std::optional<std::string>& after = {},
                                        const std::optional<std::string>& in = {});
    // In the background; errors are logged.
    void scheduleInBackground(const Workflow& workflow);

    static WorkflowPlan plan(const Workflow& workflow, const std::optional<std::string>& after,
                             bool afterIsGroup, const std::optional<std::string>& in);

    void checkAConsumerExecutes(const std::string& name) const;
    // The built message, not stored; hint is used for a dependency when given.
    MessageQueue::Message
    message(const SchedulableCommand& command, const std::optional<std::string>& sessionUuid,
            const std::optional<std::string>& after, bool afterIsGroup, const std::optional<std::string>& in,
            std::optional<MessageQueue::MessageStatus> hint, QueueSnapshot& snapshot) const;
    static MessageQueue::MessageStatus dependencyStatus(const std::string& uuid, bool isGroup,
                                                        QueueSnapshot& snapshot);

    const std::shared_ptr<MessageQueue::MessageQueue>& messageQueue() const { return messageQueue_; }
    const MessageDecoder& messageDecoder() const { return messageDecoder_; }

private:
    // Runs build inside one write transaction and stores what it returns.
    std::vector<MessageQueue::Message>
    store(const std::function<std::vector<MessageQueue::Message>(QueueSnapshot&)>& build);

    std::shared_ptr<MessageQueue::MessageQueue> messageQueue_;
    MessageEncoder messageEncoder_;
    MessageDecoder messageDecoder_;
    std::shared_ptr<CommandConsumerRegistry> consumers_;
};

} // namespace Shared
