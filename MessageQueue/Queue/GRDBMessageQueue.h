#pragma once
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/ChangeNotifier.h"
#include "MessageQueue/Queue/MessageQueue.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/Cancellation.h"
#include <condition_variable>
#include <mutex>
#include <thread>

namespace MessageQueue {

// The message queue over the message database. Operations run concurrently;
// each one is one transaction of the pool, which serialises the writers.
class GRDBMessageQueue : public MessageQueue {
public:
    explicit GRDBMessageQueue(GRDBConnection connection,
                              std::shared_ptr<Platform::Clock> clock = Platform::Clock::standard());
    ~GRDBMessageQueue() override;

    const GRDBConnection& connection() const { return connection_; }

    Message save(const Message& message) override;
    void save(const std::vector<Message>& messages) override;
    std::optional<Message> pop(const std::optional<std::string>& runner) override;
    std::vector<Message> pop(std::int64_t max, const std::optional<std::string>& runner) override;
    std::optional<Message> pop(const NameSet& names, const std::optional<std::string>& runner) override;
    std::vector<Message> pop(std::int64_t max, const NameSet& names,
                             const std::optional<std::string>& runner) override;
    std::vector<Message> pop(std::int64_t max, const NameSet& names, const PopPriority& priority,
                             const std::optional<std::string>& runner) override;
    std::optional<Message> nextReadyMessage() override;
    std::optional<Message> message(const std::string& uuid) override;
    std::vector<Message> messagesParentUuid(const std::string& parentUuid) override;
    std::optional<Message> updateMessage(const std::string& uuid, MessageStatus status,
                                         const std::optional<std::string>& output,
                                         const std::optional<std::string>& runner) override;
    using MessageQueue::updateMessage;
    void updateStatus(const std::vector<std::string>& uuids, MessageStatus to) override;
    void updateStatus(const std::vector<std::string>& uuids, MessageStatus from, MessageStatus to) override;
    std::optional<Message> markDone(const std::string& uuid,
                                    const std::optional<std::string>& output) override;
    std::optional<Message> finish(const Message& message, MessageStatus status,
                                  const std::optional<std::string>& output,
                                  const std::optional<std::string>& runner) override;
    std::vector<std::string> finishHeld(const std::vector<MessageOutcome>& outcomes,
                                        const std::optional<std::string>& runner) override;
    void releaseHeld(const std::vector<std::string>& uuids,
                     const std::optional<std::string>& runner) override;
    void renewLeases(const std::vector<std::string>& uuids,
                     const std::optional<std::string>& runner) override;
    std::vector<Message> messages(MessageStatus status) override;
    std::vector<Message> messages(const NameSet& names, const StatusSet& statuses) override;
    std::vector<Message> messages(const std::string& entityUuid, const NameSet& names,
                                  const StatusSet& statuses) override;
    std::vector<Message> messages(const std::optional<NameSet>& names, const StatusSet& statuses,
                                  const std::optional<std::string>& sessionUuid) override;
    std::vector<Message> messagesName(const std::optional<std::string>& name, const StatusSet& statuses,
                                      const std::optional<std::string>& sessionUuid) override;
    CountMatrix countsOfMultiMessageSessions() override;
    StatusCounts countByStatus(const NameSet& names, const std::string& sessionUuid) override;
    CountMatrix getCountBySessionsAndNames(const std::set<std::string>& sessionUuids,
                                           const NameSet& names) override;
    std::vector<Message> messagesGroupUuid(const std::string& groupUuid) override;
    std::vector<Message> messages(MessageStatus status, const std::optional<std::string>& runner) override;
    std::vector<std::string> activeSessions(const NameSet& names,
                                            const std::optional<std::string>& entityUuid) override;
    std::vector<ActiveSessionCounts> activeSessionsWithCounts(const NameSet& names,
                                                              const StatusSet& statuses) override;
    std::int64_t countReadyOrLocked() override;
    std::int64_t countReadyOrLockedSessionUuid(const std::string& sessionUuid) override;
    std::int64_t countActive() override;
    std::int64_t countActive(const NameSet& names) override;
    std::map<std::string, std::int64_t> countActiveByName() override;
    std::int64_t countReadyOrLocked(const NameSet& names) override;
    std::int64_t countReadyOrLockedUpTo(std::int64_t atMost) override;
    std::int64_t countReadyOrLockedUpTo(const NameSet& names, std::int64_t atMost) override;
    std::int64_t countActiveGroupUuid(const std::string& groupUuid) override;
    bool hasNoActiveMessages() override;
    void purgeFinishedMessages() override;
    void purgeFinishedMessages(const std::optional<Date>& olderThan) override;
    std::int64_t deleteFinishedMessages(const std::string& sessionUuid) override;
    std::vector<std::string> finishedSessions() override;
    std::int64_t deletePrunableMessages(const std::vector<std::string>& sessionUuids,
                                        const std::optional<Date>& olderThan, std::int64_t limit) override;
    std::int64_t deleteSessionlessFinishedMessages(const std::optional<Date>& olderThan) override;
    std::int64_t deleteMessage(const std::string& uuid) override;
    std::int64_t deleteMessages(const std::string& sessionUuid) override;
    std::int64_t updateAllPendingMessages(const Message& message, MessageStatus to) override;
    void requeueCancelled(const std::vector<std::string>& uuids) override;
    void sweepPendingMessages() override;
    ObservationHandle observeMessages(const StatusSet& statuses, OnChange onChange) override;
    ObservationHandle observeMessages(const NameSet& names, const StatusSet& statuses,
                                      OnChange onChange) override;
    void cancelObservations() override;

    // Deletes exactly these messages when they are still finished and
    // prunable; used after the archive has copied them.
    std::int64_t deleteArchivedMessages(const std::vector<std::string>& uuids);

    // Release of the messages waiting for `message`, inside an open write transaction.
    static std::int64_t updatePendingMessagesRecursivly(Connection& db, const Message& message,
                                                        MessageStatus to);
    static bool groupStillBusy(Connection& db, const std::string& groupUuid);

    // Number of handles ever installed (first installations and retries).
    std::size_t observationHandleCount() const;

protected:
    struct ObservationRequest {
        StatusSet statuses;
        std::optional<NameSet> names;
    };
    // Fetches the observed value; a test may override it to fail.
    virtual std::optional<Message> fetchObservedValue(const ObservationRequest& request);
    // Stops every observation and joins its threads (the destructor does it
    // too). A derived class calls it first in its own destructor: the
    // observations' thread calls virtual functions of this object.
    void shutDownObservations();

private:
    struct Observation;
    ObservationHandle install(ObservationRequest request, std::string description, OnChange onChange);
    void installAttempt(const std::shared_ptr<Observation>& observation, int attempt);
    void retryObservation(const std::shared_ptr<Observation>& observation, int attempt,
                          const std::string& error);
    bool evaluate(const std::shared_ptr<Observation>& observation);

    GRDBConnection connection_;
    std::shared_ptr<Platform::Clock> clock_;

    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::shared_ptr<Observation>> observations_;
    std::vector<ObservationHandle> cancellables_;
    std::vector<std::thread> retryThreads_;
    Platform::CancellationToken shutdown_;
    std::unique_ptr<ChangeNotifier> notifier_;
};

} // namespace MessageQueue
