#pragma once
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "ProcessArchive/ProcessArchiveRepository.h"
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ProcessArchive {

class MessageQueueArchiveServiceError : public Platform::QuilloError {
public:
    enum class Code { unsupportedDateEncoding };
    explicit MessageQueueArchiveServiceError(Code code)
        : QuilloError("The cut-off date cannot be written as a date text"), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

struct MessageStats {
    std::optional<std::string> sessionUuid;
    std::optional<std::string> name;
    std::int64_t status = 0;
    std::int64_t count = 0;
    std::optional<Platform::Date> lastActivityDate;
};

// Copies messages into the archive and answers queries over live and archived history.
class MessageQueueArchiveService {
public:
    explicit MessageQueueArchiveService(ProcessArchiveRepository& repository);

    void archive();
    // Copies the prunable messages created before the cut-off; returns how many.
    std::int64_t archivePrunableMessages(Platform::Date before);
    // The identifiers copied by the last prunable round.
    std::vector<std::string> lastArchivedUuids() const;
    // A prunable round followed by the deletion from the queue of exactly
    // the rows it copied (and only while they are still prunable).
    std::int64_t archiveAndPruneMessages(Platform::Date before, MessageQueue::GRDBMessageQueue& queue);
    int gateWaiterCount() const;

    std::vector<MessageStats> messageStats();
    std::map<std::string, MessageQueue::Message> firstMessageBySession();
    std::optional<MessageQueue::Message> message(const std::string& uuid);
    std::vector<MessageQueue::Message> messages(const std::optional<std::set<std::string>>& names,
                                                const std::set<std::int64_t>& statuses,
                                                const std::string& sessionUuid);
    void deleteMessage(const std::string& uuid);
    void deleteMessages(const std::string& sessionUuid);

private:
    void checkpoint(Connection& connection);
    std::vector<MessageQueue::Message> readMessages(const ResultSet& result) const;

    ProcessArchiveRepository& repository_;
    SerialConnectionGate& gate_;
    std::string alias_;
    mutable std::mutex mutex_;
    std::vector<std::string> lastArchived_;
};

} // namespace ProcessArchive
