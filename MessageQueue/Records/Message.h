#pragma once
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/QuilloError.h"
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace MessageQueue {

using Platform::Date;

// Life state of a stored message; the integer is what the database holds.
enum class MessageStatus : int {
    pending = 0,
    ready = 1,
    locked = 2,
    done = 3,
    failed = 4,
    cancelled = 5,
    stop = 6
};

std::optional<MessageStatus> messageStatusFromRawValue(std::int64_t value);
inline int rawValue(MessageStatus status) {
    return static_cast<int>(status);
}
// The case name ("pending", "ready", …), as log lines write statuses.
std::string toString(MessageStatus status);
const std::vector<MessageStatus>& allMessageStatuses();
// pending, ready or locked.
bool isActive(MessageStatus status);

enum class EventResult : int { success = 0, failure = 1 };
std::optional<EventResult> eventResultFromRawValue(std::int64_t value);

// One row of table `message`: the durable form of one scheduled command.
struct Message {
    std::string uuid;
    MessageStatus status = MessageStatus::ready;
    std::string name;
    std::string input;
    std::optional<std::string> output;
    Date creationDate{};
    std::optional<Date> lockDate;
    std::optional<Date> doneDate;
    std::string groupUuid;
    std::optional<std::string> parentUuid;
    std::optional<std::string> entityUuid;
    std::optional<std::string> sessionUuid;
    std::optional<std::string> runner;

    Message() = default;
    // Without a group the message is the only member of its own group.
    Message(std::string uuid, MessageStatus status, std::string name, std::string input,
            std::optional<std::string> groupUuid = std::nullopt,
            std::optional<std::string> output = std::nullopt,
            Date creationDate = Platform::now(), std::optional<Date> lockDate = std::nullopt,
            std::optional<Date> doneDate = std::nullopt, std::optional<std::string> parentUuid = std::nullopt,
            std::optional<std::string> entityUuid = std::nullopt,
            std::optional<std::string> sessionUuid = std::nullopt,
            std::optional<std::string> runner = std::nullopt);

    friend bool operator==(const Message&, const Message&) = default;

    struct Columns {
        static constexpr const char* uuid = "uuid";
        static constexpr const char* name = "name";
        static constexpr const char* status = "status";
        static constexpr const char* creationDate = "creationDate";
        static constexpr const char* lockDate = "lockDate";
        static constexpr const char* doneDate = "doneDate";
        static constexpr const char* groupUuid = "groupUuid";
        static constexpr const char* parentUuid = "parentUuid";
        static constexpr const char* entityUuid = "entityUuid";
        static constexpr const char* sessionUuid = "sessionUuid";
        static constexpr const char* runner = "runner";
    };
};

// One row of table `event`: the log entry of one domain event.
struct Event {
    std::string uuid;
    std::string messageUuid;
    EventResult result = EventResult::success;
    std::string name;
    std::optional<std::string> output;
    Date creationDate{};
    std::optional<std::string> entityUuid;
    std::optional<std::string> failedReason;

    Event() = default;
    Event(std::string uuid, std::string messageUuid, EventResult result, std::string name,
          std::optional<std::string> output, Date creationDate,
          std::optional<std::string> entityUuid = std::nullopt,
          std::optional<std::string> failedReason = std::nullopt);

    friend bool operator==(const Event&, const Event&) = default;

    struct Columns {
        static constexpr const char* uuid = "uuid";
        static constexpr const char* name = "name";
        static constexpr const char* result = "result";
        static constexpr const char* creationDate = "creationDate";
        static constexpr const char* entityUuid = "entityUuid";
        static constexpr const char* failedReason = "failedReason";
    };
};

// The queue's own error; every other failure is the database's, passed on.
class MessageQueueError : public Platform::QuilloError {
public:
    enum class Code { databaseOperationFailed, invalidDatabaseData, messageNotFound };
    explicit MessageQueueError(Code code, std::string underlying = {});
    Code code() const { return code_; }
    const std::string& underlyingError() const { return underlying_; }

private:
    Code code_;
    std::string underlying_;
};

// Keyed coding with the field names as keys; statuses and results as integers.
void to_json(Platform::JSON& j, const Message& message);
void from_json(const Platform::JSON& j, Message& message);
void to_json(Platform::JSON& j, const Event& event);
void from_json(const Platform::JSON& j, Event& event);

} // namespace MessageQueue
