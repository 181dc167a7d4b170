#pragma once
#include "MessageQueue/Queue/ObservationHandle.h"
#include "MessageQueue/Queue/PopPriority.h"
#include "MessageQueue/Records/Message.h"
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace MessageQueue {

using NameSet = std::set<std::string>;
using StatusSet = std::set<MessageStatus>;
using StatusCounts = std::map<MessageStatus, std::int64_t>;
// session -> name -> status -> count
using CountMatrix = std::map<std::string, std::map<std::string, StatusCounts>>;

struct ActiveSessionCounts {
    std::string sessionUuid;
    std::optional<std::string> entityUuid;
    std::int64_t totalOfMessages = 0;
    std::int64_t countMessagesWithStatus = 0;
    friend bool operator==(const ActiveSessionCounts&, const ActiveSessionCounts&) = default;
};

// The outcome of one run of a message, as its runner stores it.
struct MessageOutcome {
    Message message;
    MessageStatus status = MessageStatus::done;
    std::optional<std::string> output;
};

// The persistent queue of commands. Every operation that touches the
// database runs exactly one transaction; all of them block and may throw.
class MessageQueue {
public:
    using OnChange = std::function<void(const Message&)>;
    virtual ~MessageQueue() = default;

    virtual Message save(const Message& message) = 0;
    virtual void save(const std::vector<Message>& messages) = 0;
    virtual std::optional<Message> pop(const std::optional<std::string>& runner) = 0;
    virtual std::vector<Message> pop(std::int64_t max, const std::optional<std::string>& runner) = 0;
    virtual std::optional<Message> pop(const NameSet& names, const std::optional<std::string>& runner) = 0;
    virtual std::vector<Message> pop(std::int64_t max, const NameSet& names,
                                     const std::optional<std::string>& runner) = 0;
    // Without an own ranking an implementation pops as the list pop by names.
    virtual std::vector<Message> pop(std::int64_t max, const NameSet& names, const PopPriority& priority,
                                     const std::optional<std::string>& runner) {
        (void)priority;
        return pop(max, names, runner);
    }
    virtual std::optional<Message> nextReadyMessage() = 0;
    virtual std::optional<Message> message(const std::string& uuid) = 0;
    virtual std::vector<Message> messagesParentUuid(const std::string& parentUuid) = 0;
    virtual std::optional<Message> updateMessage(const std::string& uuid, MessageStatus status,
                                                 const std::optional<std::string>& output,
                                                 const std::optional<std::string>& runner) = 0;
    virtual void updateStatus(const std::vector<std::string>& uuids, MessageStatus to) = 0;
    virtual void updateStatus(const std::vector<std::string>& uuids, MessageStatus from,
                              MessageStatus to) = 0;
    virtual std::optional<Message> markDone(const std::string& uuid,
                                            const std::optional<std::string>& output) = 0;
    virtual std::optional<Message> finish(const Message& message, MessageStatus status,
                                          const std::optional<std::string>& output,
                                          const std::optional<std::string>& runner) = 0;
    // Stores, in one transaction, each outcome whose message `runner` still
    // holds (locked by it, or cancelled without a runner while it ran), as
    // finish() does, with the release of the messages waiting for it. Returns
    // the identifiers stored; the others are left as they are.
    virtual std::vector<std::string> finishHeld(const std::vector<MessageOutcome>& outcomes,
                                                const std::optional<std::string>& runner) = 0;
    // The lock date of the messages of the list still locked by `runner`
    // becomes now: the runner's lease on them goes on.
    virtual void renewLeases(const std::vector<std::string>& uuids,
                             const std::optional<std::string>& runner) = 0;
    // The messages of the list still locked by `runner` become ready, without a runner.
    virtual void releaseHeld(const std::vector<std::string>& uuids,
                             const std::optional<std::string>& runner) = 0;
    virtual std::vector<Message> messages(MessageStatus status) = 0;
    virtual std::vector<Message> messages(const NameSet& names, const StatusSet& statuses) = 0;
    virtual std::vector<Message> messages(const std::string& entityUuid, const NameSet& names,
                                          const StatusSet& statuses) = 0;
    virtual std::vector<Message> messages(const std::optional<NameSet>& names, const StatusSet& statuses,
                                          const std::optional<std::string>& sessionUuid) = 0;
    virtual std::vector<Message> messagesName(const std::optional<std::string>& name,
                                              const StatusSet& statuses,
                                              const std::optional<std::string>& sessionUuid) = 0;
    virtual CountMatrix countsOfMultiMessageSessions() = 0;
    virtual StatusCounts countByStatus(const NameSet& names, const std::string& sessionUuid) = 0;
    virtual CountMatrix getCountBySessionsAndNames(const std::set<std::string>& sessionUuids,
                                                   const NameSet& names) = 0;
    virtual std::vector<Message> messagesGroupUuid(const std::string& groupUuid) = 0;
    virtual std::vector<Message> messages(MessageStatus status, const std::optional<std::string>& runner) = 0;
    virtual std::vector<std::string> activeSessions(const NameSet& names,
                                                    const std::optional<std::string>& entityUuid) = 0;
    virtual std::vector<ActiveSessionCounts> activeSessionsWithCounts(const NameSet& names,
                                                                      const StatusSet& statuses) = 0;
    virtual std::int64_t countReadyOrLocked() = 0;
    virtual std::int64_t countReadyOrLockedSessionUuid(const std::string& sessionUuid) = 0;
    virtual std::int64_t countActive() = 0;
    virtual std::int64_t countActive(const NameSet& names) = 0;
    virtual std::map<std::string, std::int64_t> countActiveByName() = 0;
    virtual std::int64_t countReadyOrLocked(const NameSet& names) = 0;
    // The same counts, stopping at `atMost`: enough to know whether work is
    // left, at a cost that does not grow with the backlog. Without bounded
    // counts of its own an implementation counts everything.
    virtual std::int64_t countReadyOrLockedUpTo(std::int64_t atMost) {
        return std::min(countReadyOrLocked(), atMost);
    }
    virtual std::int64_t countReadyOrLockedUpTo(const NameSet& names, std::int64_t atMost) {
        return std::min(countReadyOrLocked(names), atMost);
    }
    virtual std::int64_t countActiveGroupUuid(const std::string& groupUuid) = 0;
    virtual bool hasNoActiveMessages() = 0;
    virtual void purgeFinishedMessages() = 0;
    virtual void purgeFinishedMessages(const std::optional<Date>& olderThan) = 0;
    virtual std::int64_t deleteFinishedMessages(const std::string& sessionUuid) = 0;
    virtual std::vector<std::string> finishedSessions() = 0;
    virtual std::int64_t deletePrunableMessages(const std::vector<std::string>& sessionUuids,
                                                const std::optional<Date>& olderThan, std::int64_t limit) = 0;
    virtual std::int64_t deleteSessionlessFinishedMessages(const std::optional<Date>& olderThan) = 0;
    virtual std::int64_t deleteMessage(const std::string& uuid) = 0;
    virtual std::int64_t deleteMessages(const std::string& sessionUuid) = 0;
    virtual std::int64_t updateAllPendingMessages(const Message& message, MessageStatus to) = 0;
    // The messages become ready, and the messages that their cancellation
    // cascaded to wait for them again (pending), in one transaction.
    virtual void requeueCancelled(const std::vector<std::string>& uuids) = 0;
    virtual void sweepPendingMessages() = 0;
    // The handle stops this observation alone; cancelObservations() stops all.
    virtual ObservationHandle observeMessages(const StatusSet& statuses, OnChange onChange) = 0;
    virtual ObservationHandle observeMessages(const NameSet& names, const StatusSet& statuses,
                                              OnChange onChange) = 0;
    virtual void cancelObservations() = 0;

    // Conveniences built on the requirements above.
    std::optional<Message> updateMessage(const std::string& uuid, MessageStatus status) {
        return updateMessage(uuid, status, std::nullopt, std::nullopt);
    }
    std::vector<Message> lockedMessages() { return messages(MessageStatus::locked); }
    std::vector<Message> failedMessages() { return messages(MessageStatus::failed); }
    std::vector<Message> cancelledMessages() { return messages(MessageStatus::cancelled); }
};

} // namespace MessageQueue
