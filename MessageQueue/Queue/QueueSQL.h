#pragma once
// SQL helpers shared by the queue's operations and the event log.
#include "MessageQueue/Database/QueueConnection.h"
#include "MessageQueue/Records/Message.h"
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace MessageQueue::QueueSQL {

inline constexpr const char* kColumns = "uuid, status, name, input, output, creationDate, lockDate, "
                                        "doneDate, groupUuid, parentUuid, entityUuid, sessionUuid, runner";

// Reads the thirteen columns of kColumns, in that order.
Message readMessage(Statement& statement);
std::vector<Message> fetchMessages(Connection& db, const std::string& sql, const SQLArguments& arguments,
                                   bool cache);
std::optional<Message> fetchByUuid(Connection& db, const std::string& uuid);

// Update-or-insert. With `keepStarted` a row that is already locked or
// finished is left alone and false is returned.
bool saveRow(Connection& db, const Message& message, bool keepStarted);

// Writes back a row read in the same transaction: only the columns that the
// status operations change, so indexes on the other columns are not rewritten.
// Columns whose value did not change are left out, so their indexes are not touched.
void storeStatusColumns(Connection& db, const Message& before, const Message& after);

std::string placeholders(std::size_t count, const std::string& separator);
// "status IN (?, …)" with the statuses appended to arguments.
std::string statusTerm(const std::set<MessageStatus>& statuses, SQLArguments& arguments);
SQLValue dateValue(const std::optional<Date>& date);

// Splits into chunks of the bound-parameter limit minus 100 (one chunk when that is below 1).
void forEachChunk(Connection& db, const std::vector<std::string>& values,
                  const std::function<void(const std::vector<std::string>&)>& body);

} // namespace MessageQueue::QueueSQL
