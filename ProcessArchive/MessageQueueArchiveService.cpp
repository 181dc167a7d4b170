#include "ProcessArchive/MessageQueueArchiveService.h"

#include "CorePersistence/Database/Limits.h"
#include "ProcessArchive/ArchiveLog.h"

namespace ProcessArchive {

using MessageQueue::Message;
using CorePersistence::placeholderList;

namespace {
const char* kCopyColumns = "SELECT\n    uuid,\n    name,\n    CAST(status AS BIGINT),\n    input,\n    "
                           "output,\n    CAST(creationDate AS TIMESTAMP) as creationDate,\n"
                           "    CAST(lockDate AS TIMESTAMP) as lockDate,\n    CAST(doneDate AS TIMESTAMP) as "
                           "doneDate,\n    groupUuid,\n    parentUuid,\n"
                           "    entityUuid,\n    sessionUuid,\n    runner\n";
const char* kMessageSelect =
    "SELECT\n    uuid,\n    name,\n    CAST(status AS BIGINT),\n    input,\n    output,\n    creationDate,\n "
    "   lockDate,\n    doneDate,\n"
    "    groupUuid,\n    parentUuid,\n    entityUuid,\n    sessionUuid,\n    runner\nFROM AllMessageView";

} // namespace

MessageQueueArchiveService::MessageQueueArchiveService(ProcessArchiveRepository& repository)
    : repository_(repository), gate_(repository.gate()), alias_(repository.sqliteDatabaseName()) {}

int MessageQueueArchiveService::gateWaiterCount() const {
    return gate_.waiterCount();
}

void MessageQueueArchiveService::checkpoint(Connection& connection) {
    try {
        connection.execute("CHECKPOINT;");
    } catch (const std::exception& e) {
        archiveServiceLogger()->error("Archive checkpoint failed, WAL left for the next open: {}", e.what());
    }
}

void MessageQueueArchiveService::archive() {
    archiveServiceLogger()->info("Starting message archive process");
    gate_.withConnection([&](Connection& c) {
        repository_.refreshLiveMessages(c);
        c.execute("SET preserve_insertion_order=false;\nSET threads=4;\nDELETE FROM ArchivedMessage\n        "
                  "    WHERE uuid IN (SELECT uuid FROM " +
                  alias_ + ".message);\n\nINSERT INTO ArchivedMessage\n" + kCopyColumns + "FROM " + alias_ +
                  ".message;\nRESET threads;");
        checkpoint(c);
    });
    archiveServiceLogger()->info("Archive complete");
}

std::int64_t MessageQueueArchiveService::archivePrunableMessages(Platform::Date before) {
    archiveServiceLogger()->info("Starting prunable-message archive round");
    auto text = Platform::databaseDateString(before);
    for (unsigned char ch : text)
        if (ch >= 0x80 || ch == '\'' || ch == '\\')
            throw MessageQueueArchiveServiceError(
                MessageQueueArchiveServiceError::Code::unsupportedDateEncoding);
    std::string condition =
        "CAST(status AS BIGINT) IN (3,4,5,6)\n        AND creationDate < '" + text +
        "'\n        AND (sessionUuid IS NULL OR sessionUuid NOT IN (\n            SELECT sessionUuid FROM " +
        alias_ +
        ".message\n            WHERE CAST(status AS BIGINT) IN (0,1,2) AND sessionUuid IS NOT NULL))";
    std::int64_t count = 0;
    std::vector<std::string> uuids;
    gate_.withConnection([&](Connection& c) {
        repository_.refreshLiveMessages(c);
        c.execute("SET preserve_insertion_order=false; SET threads=4;");
        try {
            auto selected = c.query("SELECT uuid FROM " + alias_ + ".message\nWHERE " + condition);
            for (std::size_t r = 0; r < selected.rows.size(); ++r)
                if (auto u = selected.text(r, 0))
                    uuids.push_back(*u);
            c.execute("DELETE FROM ArchivedMessage\nWHERE uuid IN (SELECT uuid FROM " + alias_ +
                      ".message\n               WHERE " + condition + ");");
            auto inserted = c.query("INSERT INTO ArchivedMessage\n" + std::string(kCopyColumns) + "FROM " +
                                    alias_ + ".message\nWHERE " + condition + ";");
            count = inserted.singleValue().value_or(0);
            c.execute("RESET threads;");
            checkpoint(c);
        } catch (...) {
            try {
                c.execute("RESET threads;");
            } catch (...) {
                // The first failure is the one worth reporting; it is rethrown below.
            }
            throw;
        }
    });
    {
        std::lock_guard lock(mutex_);
        lastArchived_ = uuids;
    }
    archiveServiceLogger()->info("Prunable-message archive round complete: {} rows", count);
    return count;
}

std::vector<std::string> MessageQueueArchiveService::lastArchivedUuids() const {
    std::lock_guard lock(mutex_);
    return lastArchived_;
}

std::int64_t MessageQueueArchiveService::archiveAndPruneMessages(Platform::Date before,
                                                                 MessageQueue::GRDBMessageQueue& queue) {
    if (archivePrunableMessages(before) <= 0)
        return 0;
    return queue.deleteArchivedMessages(lastArchivedUuids());
}

std::vector<Message> MessageQueueArchiveService::readMessages(const ResultSet& result) const {
    std::vector<Message> list;
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
        auto uuid = result.text(r, 0), name = result.text(r, 1), input = result.text(r, 3);
        auto status = result.int64(r, 2);
        auto creation = result.timestampValue(r, 5);
        if (!uuid || !name || !input || !status || !creation)
            continue;
        auto st = MessageQueue::messageStatusFromRawValue(*status);
        if (!st)
            continue;
        auto optionalDate = [&](std::size_t c) -> std::optional<Platform::Date> {
            if (auto t = result.timestampValue(r, c))
                return date(*t);
            return std::nullopt;
        };
        Message m(*uuid, *st, *name, *input, result.text(r, 8), result.text(r, 4), date(*creation),
                  optionalDate(6), optionalDate(7), result.text(r, 9), result.text(r, 10), result.text(r, 11),
                  result.text(r, 12));
        list.push_back(std::move(m));
    }
    return list;
}

std::vector<MessageStats> MessageQueueArchiveService::messageStats() {
    auto result = gate_.withConnection([&](Connection& c) {
        repository_.refreshLiveMessages(c);
        return c.query("SELECT\n    sessionUuid,\n    name,\n    status,\n    COUNT(*) as count,\n    "
                       "MAX(COALESCE(doneDate, lockDate)) as "
                       "lastActivityDate\nFROM AllMessageView\nGROUP BY sessionUuid, name, status\nORDER BY "
                       "sessionUuid, name, status");
    });
    std::vector<MessageStats> stats;
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
        MessageStats s;
        s.sessionUuid = result.text(r, 0);
        s.name = result.text(r, 1);
        s.status = result.int64(r, 2).value_or(0);
        s.count = result.int64(r, 3).value_or(0);
        if (auto t = result.timestampValue(r, 4))
            s.lastActivityDate = date(*t);
        stats.push_back(std::move(s));
    }
    return stats;
}

std::map<std::string, Message> MessageQueueArchiveService::firstMessageBySession() {
    auto result = gate_.withConnection([&](Connection& c) {
        repository_.refreshLiveMessages(c);
        return c.query("WITH messDate as (SELECT sessionUuid,MIN(CAST(creationDate as TIMESTAMP)) as minDate "
                       "FROM AllMessageView GROUP BY sessionUuid "
                       "HAVING COUNT(*)>1)\n    SELECT\n              mess.uuid,\n              mess.name,\n "
                       "             CAST(status AS BIGINT) as status,\n"
                       "              mess.input,\n              mess.output,\n              "
                       "CAST(mess.creationDate as TIMESTAMP) as creationDate,\n"
                       "              mess.lockDate,\n              mess.doneDate,\n              "
                       "mess.groupUuid,\n              mess.parentUuid,\n"
                       "              mess.entityUuid,\n              mess.sessionUuid,\n              "
                       "mess.runner\n          FROM AllMessageView mess\n"
                       "          INNER JOIN messDate ON\n            messDate.sessionUuid = "
                       "mess.sessionUuid AND CAST(mess.creationDate as TIMESTAMP) = "
                       "messDate.minDate");
    });
    std::map<std::string, Message> map;
    for (auto& m : readMessages(result))
        if (m.sessionUuid)
            map[*m.sessionUuid] = m;
    return map;
}

std::optional<Message> MessageQueueArchiveService::message(const std::string& uuid) {
    auto result = gate_.withConnection([&](Connection& c) {
        repository_.refreshLiveMessages(c);
        return c.execute(std::string(kMessageSelect) + " WHERE uuid = ?", {uuid});
    });
    auto list = readMessages(result);
    if (list.empty())
        return std::nullopt;
    return list.front();
}

std::vector<Message> MessageQueueArchiveService::messages(const std::optional<std::set<std::string>>& names,
                                                          const std::set<std::int64_t>& statuses,
                                                          const std::string& sessionUuid) {
    // An empty list matches nothing; the engine is not asked.
    if (statuses.empty() || (names && names->empty()))
        return {};
    std::string sql = kMessageSelect;
    std::vector<Value> parameters;
    if (names) {
        sql += " WHERE name IN (" + placeholderList(names->size()) + ") AND status IN (" +
               placeholderList(statuses.size()) + ") AND sessionUuid = ?";
        for (auto& n : *names)
            parameters.emplace_back(n);
    } else {
        sql += " WHERE status IN (" + placeholderList(statuses.size()) + ") AND sessionUuid = ?";
    }
    for (auto s : statuses)
        parameters.emplace_back(s);
    parameters.emplace_back(sessionUuid);
    auto result = gate_.withConnection([&](Connection& c) {
        repository_.refreshLiveMessages(c);
        return c.execute(sql, parameters);
    });
    return readMessages(result);
}

void MessageQueueArchiveService::deleteMessage(const std::string& uuid) {
    gate_.withConnection(
        [&](Connection& c) { c.execute("DELETE FROM ArchivedMessage WHERE uuid = ?", {uuid}); });
}

void MessageQueueArchiveService::deleteMessages(const std::string& sessionUuid) {
    gate_.withConnection([&](Connection& c) {
        c.execute("DELETE FROM ArchivedMessage WHERE sessionUuid = ?", {sessionUuid});
    });
}

} // namespace ProcessArchive
