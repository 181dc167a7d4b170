/*
 * Converts the queue's records between their C++ form and JSON and checks raw numbers before they
 * become enum values. Writing turns statuses and results into integers and dates into database
 * date strings. Reading runs the same path backwards: integers pass through the raw-value
 * functions and dates through dateFromJSON, and a value either of them refuses ends in a
 * DecodingError. The constructors take over their string arguments by move, and MessageQueueError
 * builds its text from a fixed sentence per code plus an optional underlying cause.
 */
#include "MessageQueue/Records/Message.h"

namespace MessageQueue {

std::optional<MessageStatus> messageStatusFromRawValue(std::int64_t value) {
    // The bounds are the first and last enumerators, pending (0) and stop (6), so a new status
    // must also widen this check. The value is still 64 bits wide here: 4294967296 is refused,
    // whereas narrowing it to int first would usually give 0, which is pending.
    if (value < 0 || value > 6)
        return std::nullopt;
    return static_cast<MessageStatus>(value);
}

std::string toString(MessageStatus status) {
    switch (status) {
    case MessageStatus::pending:
        return "pending";
    case MessageStatus::ready:
        return "ready";
    case MessageStatus::locked:
        return "locked";
    case MessageStatus::done:
        return "done";
    case MessageStatus::failed:
        return "failed";
    case MessageStatus::cancelled:
        return "cancelled";
    case MessageStatus::stop:
        return "stop";
    }
    // Reached only by a value that matches no enumerator, such as a 7 cast to MessageStatus. With
    // no default case above, compilers can warn when a new status lacks its name.
    return "unknown";
}

const std::vector<MessageStatus>& allMessageStatuses() {
    // Built once on the first call and shared by later callers, so the returned reference stays
    // valid until the program's static objects are destroyed. A new status has to be added by
    // hand.
    static const std::vector<MessageStatus> all{
        MessageStatus::pending, MessageStatus::ready,     MessageStatus::locked, MessageStatus::done,
        MessageStatus::failed,  MessageStatus::cancelled, MessageStatus::stop};
    return all;
}

bool isActive(MessageStatus status) {
    return status == MessageStatus::pending || status == MessageStatus::ready ||
           status == MessageStatus::locked;
}

std::optional<EventResult> eventResultFromRawValue(std::int64_t value) {
    if (value == 0)
        return EventResult::success;
    if (value == 1)
        return EventResult::failure;
    return std::nullopt;
}

// The groupUuid fallback reads the member uuid, because the parameter uuid_ has already been moved
// from. That works only while uuid is declared before groupUuid in the struct, since members are
// initialised in declaration order. Message("U", ready, "M.C", "{}") therefore gets the group "U".
Message::Message(std::string uuid_, MessageStatus status_, std::string name_, std::string input_,
                 std::optional<std::string> groupUuid_, std::optional<std::string> output_,
                 Date creationDate_, std::optional<Date> lockDate_, std::optional<Date> doneDate_,
                 std::optional<std::string> parentUuid_, std::optional<std::string> entityUuid_,
                 std::optional<std::string> sessionUuid_, std::optional<std::string> runner_)
    : uuid(std::move(uuid_)), status(status_), name(std::move(name_)), input(std::move(input_)),
      output(std::move(output_)), creationDate(creationDate_), lockDate(lockDate_), doneDate(doneDate_),
      groupUuid(groupUuid_ ? std::move(*groupUuid_) : uuid), parentUuid(std::move(parentUuid_)),
      entityUuid(std::move(entityUuid_)), sessionUuid(std::move(sessionUuid_)), runner(std::move(runner_)) {}

Event::Event(std::string uuid_, std::string messageUuid_, EventResult result_, std::string name_,
             std::optional<std::string> output_, Date creationDate_, std::optional<std::string> entityUuid_,
             std::optional<std::string> failedReason_)
    : uuid(std::move(uuid_)), messageUuid(std::move(messageUuid_)), result(result_), name(std::move(name_)),
      output(std::move(output_)), creationDate(creationDate_), entityUuid(std::move(entityUuid_)),
      failedReason(std::move(failedReason_)) {}

namespace {
const char* describe(MessageQueueError::Code code) {
    switch (code) {
    case MessageQueueError::Code::databaseOperationFailed:
        return "The message database operation failed";
    case MessageQueueError::Code::invalidDatabaseData:
        return "The message database returned invalid data";
    case MessageQueueError::Code::messageNotFound:
        return "The message was not found";
    }
    return "Message queue error";
}

// An absent date becomes an explicit JSON null, so its key is still written.
Platform::JSON dateJSON(const std::optional<Date>& date) {
    if (!date)
        return nullptr;
    return Platform::databaseDateString(*date);
}

// A missing key and a null value count as the same thing: an error when the date is required,
// otherwise nullopt. Text that is present but can't be parsed throws even for an optional date, so
// a damaged lockDate isn't mistaken for an unset one.
std::optional<Date> dateFromJSON(const Platform::JSON& j, const char* key, bool required) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
        if (required)
            throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound,
                                          std::string("missing ") + key);
        return std::nullopt;
    }
    auto date = Platform::dateFromDatabaseString(it->get<std::string>());
    if (!date)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      std::string("bad date in ") + key);
    return date;
}
} // namespace

// The base class is initialised first, so underlying is still intact when the text is joined and
// is moved into underlying_ only afterwards. With messageNotFound and "A" the text is "The message
// was not found: A"; without a cause the colon is left out.
MessageQueueError::MessageQueueError(Code code, std::string underlying)
    : QuilloError(underlying.empty() ? describe(code) : std::string(describe(code)) + ": " + underlying),
      code_(code), underlying_(std::move(underlying)) {}

void to_json(Platform::JSON& j, const Message& m) {
    j = Platform::JSON{{"uuid", m.uuid},
                       {"status", rawValue(m.status)},
                       {"name", m.name},
                       {"input", m.input},
                       {"output", m.output},
                       {"creationDate", Platform::databaseDateString(m.creationDate)},
                       {"lockDate", dateJSON(m.lockDate)},
                       {"doneDate", dateJSON(m.doneDate)},
                       {"groupUuid", m.groupUuid},
                       {"parentUuid", m.parentUuid},
                       {"entityUuid", m.entityUuid},
                       {"sessionUuid", m.sessionUuid},
                       {"runner", m.runner}};
}

// Fields are assigned one after another, so an exception leaves m partly overwritten. Unlike the
// constructor, decoding has no fallback for groupUuid: the key must be there and hold a string.
void from_json(const Platform::JSON& j, Message& m) {
    m.uuid = j.at("uuid").get<std::string>();
    auto status = messageStatusFromRawValue(j.at("status").get<std::int64_t>());
    if (!status)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted, "invalid status");
    m.status = *status;
    m.name = j.at("name").get<std::string>();
    m.input = j.at("input").get<std::string>();
    m.output = Platform::decodeIfPresent<std::string>(j, "output");
    // Dereferencing is sound because a required date is either returned or reported by an
    // exception, so nullopt can't come back here.
    m.creationDate = *dateFromJSON(j, "creationDate", true);
    m.lockDate = dateFromJSON(j, "lockDate", false);
    m.doneDate = dateFromJSON(j, "doneDate", false);
    m.groupUuid = j.at("groupUuid").get<std::string>();
    m.parentUuid = Platform::decodeIfPresent<std::string>(j, "parentUuid");
    m.entityUuid = Platform::decodeIfPresent<std::string>(j, "entityUuid");
    m.sessionUuid = Platform::decodeIfPresent<std::string>(j, "sessionUuid");
    m.runner = Platform::decodeIfPresent<std::string>(j, "runner");
}

void to_json(Platform::JSON& j, const Event& e) {
    j = Platform::JSON{{"uuid", e.uuid},
                       {"messageUuid", e.messageUuid},
                       {"result", static_cast<int>(e.result)},
                       {"name", e.name},
                       {"output", e.output},
                       {"creationDate", Platform::databaseDateString(e.creationDate)},
                       {"entityUuid", e.entityUuid},
                       {"failedReason", e.failedReason}};
}

void from_json(const Platform::JSON& j, Event& e) {
    e.uuid = j.at("uuid").get<std::string>();
    e.messageUuid = j.at("messageUuid").get<std::string>();
    // Results other than 0 and 1 are refused before the cast, in the same way as an unknown
    // message status.
    auto result = eventResultFromRawValue(j.at("result").get<std::int64_t>());
    if (!result)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted, "invalid result");
    e.result = *result;
    e.name = j.at("name").get<std::string>();
    e.output = Platform::decodeIfPresent<std::string>(j, "output");
    e.creationDate = *dateFromJSON(j, "creationDate", true);
    e.entityUuid = Platform::decodeIfPresent<std::string>(j, "entityUuid");
    e.failedReason = Platform::decodeIfPresent<std::string>(j, "failedReason");
}

} // namespace MessageQueue
