#include "MessageQueue/Queue/GRDBMessageQueue.h"

#include "MessageQueue/MessageQueueModule.h"
#include "MessageQueue/Queue/QueueSQL.h"
#include <algorithm>
#include <tuple>

namespace MessageQueue {

using namespace QueueSQL;

namespace {
auto log() {
    return MessageQueueModule::logger();
}
constexpr std::chrono::milliseconds kObservationCoalescing{5};

std::optional<Date> composedNow() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

std::string statusName(MessageStatus s) {
    return toString(s);
}

std::pair<std::int64_t, std::vector<Message>>
updatePendingChildren(Connection& db, const std::string& parentUuid, MessageStatus to) {
    bool cascading = to == MessageStatus::cancelled || to == MessageStatus::stop;
    if (cascading) {
        auto& s = db.cached(
            std::string("UPDATE message SET status = ? WHERE parentUuid = ? AND status = 0 RETURNING ") +
            kColumns);
        s.bind(1, std::int64_t(rawValue(to)));
        s.bind(2, parentUuid);
        std::vector<Message> changed;
        while (s.step())
            changed.push_back(readMessage(s));
        s.reset();
        return {static_cast<std::int64_t>(changed.size()), std::move(changed)};
    }
    auto& s = db.cached("UPDATE message SET status = ? WHERE parentUuid = ? AND status = 0");
    s.bind(1, std::int64_t(rawValue(to)));
    s.bind(2, parentUuid);
    s.step();
    s.reset();
    return {db.changes(), {}};
}

std::vector<std::string> finishedSessionQuery(Connection& db) {
    auto& s = db.cached("SELECT DISTINCT mess1.sessionUuid\nFROM message mess1\nWHERE mess1.sessionUuid IS "
                        "NOT NULL\n  AND mess1.sessionUuid NOT IN (\n"
                        "   SELECT distinct sessionUuid FROM message\n    WHERE status IN (?, ?, ?) AND "
                        "sessionUuid IS NOT NULL\n)");
    s.bindAll({std::int64_t(0), std::int64_t(1), std::int64_t(2)});
    std::vector<std::string> sessions;
    while (s.step())
        if (s.columnType(0) == Statement::ColumnType::text)
            sessions.push_back(s.text(0));
    s.reset();
    return sessions;
}

std::string describeNames(const NameSet& names) {
    std::string text = "[";
    bool first = true;
    for (const auto& n : names) {
        if (!first)
            text += ", ";
        first = false;
        text += "\"" + n + "\"";
    }
    return text + "]";
}

std::string describeCodes(const StatusSet& statuses) {
    std::vector<int> codes;
    for (auto s : statuses)
        codes.push_back(rawValue(s));
    std::sort(codes.begin(), codes.end());
    std::string text = "[";
    for (std::size_t i = 0; i < codes.size(); ++i)
        text += (i ? ", " : "") + std::to_string(codes[i]);
    return text + "]";
}

void foldMatrixRow(Statement& s, CountMatrix& matrix) {
    int iSession = s.columnIndex("sessionUuid"), iName = s.columnIndex("name"),
        iStatus = s.columnIndex("status"), iCount = s.columnIndex("count");
    if (s.columnType(iSession) != Statement::ColumnType::text ||
        s.columnType(iName) != Statement::ColumnType::text ||
        s.columnType(iStatus) != Statement::ColumnType::integer ||
        s.columnType(iCount) != Statement::ColumnType::integer)
        return;
    auto raw = s.int64(iStatus);
    if (raw < 0 || raw >= 7)
        return;
    matrix[s.text(iSession)][s.text(iName)][static_cast<MessageStatus>(raw)] = s.int64(iCount);
}

struct StopwatchLog {
    std::string label;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~StopwatchLog() {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        log()->verbose("{} | elapsed time {}s", label, seconds);
    }
};
} // namespace

struct GRDBMessageQueue::Observation {
    ObservationRequest request;
    std::string description;
    OnChange onChange;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);
    bool installed = false;
    int attempt = 1;
    bool fetched = false;
    std::optional<Message> last;
};

GRDBMessageQueue::GRDBMessageQueue(GRDBConnection connection, std::shared_ptr<Platform::Clock> clock)
    : connection_(std::move(connection)), clock_(std::move(clock)) {}

GRDBMessageQueue::~GRDBMessageQueue() {
    shutDownObservations();
}

void GRDBMessageQueue::shutDownObservations() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& h : cancellables_)
            h.cancel();
    }
    shutdown_.cancel();
    std::unique_ptr<ChangeNotifier> notifier;
    {
        std::lock_guard lock(mutex_);
        notifier = std::move(notifier_);
    }
    notifier.reset();
    std::vector<std::thread> retries;
    {
        std::lock_guard lock(mutex_);
        retries.swap(retryThreads_);
    }
    for (auto& t : retries)
        if (t.joinable())
            t.join();
}

// MARK: storing and reading

Message GRDBMessageQueue::save(const Message& message) {
    connection_.dbPool->write([&](Connection& db) {
        if (!saveRow(db, message, true))
            log()->warning("MessageQueue | save: {} is already {}, kept as it is", message.uuid,
                           "locked or finished");
    });
    return message;
}

void GRDBMessageQueue::save(const std::vector<Message>& messages) {
    connection_.dbPool->write([&](Connection& db) {
        for (const auto& m : messages)
            if (!saveRow(db, m, true))
                log()->warning("MessageQueue | save: {} is already {}, kept as it is", m.uuid,
                               "locked or finished");
    });
}

std::optional<Message> GRDBMessageQueue::nextReadyMessage() {
    return connection_.dbPool->read([](Connection& db) {
        auto list = fetchMessages(db,
                                  std::string("SELECT ") + kColumns +
                                      " FROM message WHERE status = 1 ORDER BY creationDate ASC LIMIT 1",
                                  {}, true);
        return list.empty() ? std::nullopt : std::optional<Message>(list.front());
    });
}

std::optional<Message> GRDBMessageQueue::message(const std::string& uuid) {
    return connection_.dbPool->read([&](Connection& db) { return fetchByUuid(db, uuid); });
}

std::vector<Message> GRDBMessageQueue::messages(MessageStatus status) {
    return connection_.dbPool->read([&](Connection& db) {
        return fetchMessages(
            db, std::string("SELECT ") + kColumns + " FROM message WHERE status = ? ORDER BY rowid DESC",
            {std::int64_t(rawValue(status))}, true);
    });
}

std::vector<Message> GRDBMessageQueue::messagesGroupUuid(const std::string& groupUuid) {
    return connection_.dbPool->read([&](Connection& db) {
        return fetchMessages(
            db, std::string("SELECT ") + kColumns + " FROM message WHERE groupUuid = ? ORDER BY rowid DESC",
            {groupUuid}, true);
    });
}

std::vector<Message> GRDBMessageQueue::messagesParentUuid(const std::string& parentUuid) {
    return connection_.dbPool->read([&](Connection& db) {
        return fetchMessages(
            db, std::string("SELECT ") + kColumns + " FROM message WHERE parentUuid = ? ORDER BY rowid DESC",
            {parentUuid}, true);
    });
}

std::vector<Message> GRDBMessageQueue::messages(MessageStatus status,
                                                const std::optional<std::string>& runner) {
    return connection_.dbPool->read([&](Connection& db) {
        if (runner)
            return fetchMessages(db,
                                 std::string("SELECT ") + kColumns +
                                     " FROM message WHERE status = ? AND runner = ? ORDER BY rowid DESC",
                                 {std::int64_t(rawValue(status)), *runner}, true);
        return fetchMessages(
            db, std::string("SELECT ") + kColumns + " FROM message WHERE status = ? ORDER BY rowid DESC",
            {std::int64_t(rawValue(status))}, true);
    });
}

// MARK: popping

namespace {
// The rank of a name under a priority: its first tier, after every tier when it is in none.
std::int64_t rankOf(const std::string& name, const PopPriority* priority) {
    if (!priority)
        return 0;
    for (const auto& [listed, tier] : priority->flattened())
        if (listed == name)
            return static_cast<std::int64_t>(tier);
    return static_cast<std::int64_t>(priority->tiers.size());
}

// Selects and locks in one statement. Each name's candidates are read in the
// order of the (name, status, creationDate) index, at most `max` of them, and
// without names the (status, creationDate) index gives the oldest; only those
// few candidates are ranked, so a pop costs the same whatever the backlog.
std::vector<Message> listPop(Connection& db, std::int64_t max, const NameSet* names,
                             const PopPriority* priority, const std::optional<std::string>& runner) {
    if (max <= 0 || (names && names->empty()))
        return {};
    auto lockDate = composedNow();
    SQLArguments args{dateValue(lockDate), sqlValue(runner)};
    std::string candidates;
    if (!names) {
        candidates = "SELECT rowid AS r, 0 AS rank, creationDate AS c FROM message WHERE status = 1 "
                     "ORDER BY creationDate LIMIT ?";
        args.emplace_back(max);
    } else {
        for (const auto& name : *names) {
            candidates += candidates.empty() ? "" : " UNION ALL ";
            candidates += "SELECT * FROM (SELECT rowid AS r, ? AS rank, creationDate AS c FROM message "
                          "WHERE name = ? AND status = 1 ORDER BY creationDate LIMIT ?)";
            args.emplace_back(rankOf(name, priority));
            args.emplace_back(name);
            args.emplace_back(max);
        }
    }
    args.emplace_back(max);
    auto& s =
        db.cached("UPDATE message SET status = 2, lockDate = ?, runner = ? WHERE rowid IN (SELECT r FROM (" +
                  candidates + ") ORDER BY rank, c, r LIMIT ?) RETURNING " + kColumns + ", rowid");
    s.bindAll(args);
    std::vector<std::pair<std::int64_t, Message>> locked;
    try {
        while (s.step())
            locked.emplace_back(s.int64(13), readMessage(s));
    } catch (...) {
        s.reset();
        throw;
    }
    s.reset();
    // RETURNING follows no order: hand the rows out ranked as they were chosen.
    std::sort(locked.begin(), locked.end(), [&](const auto& a, const auto& b) {
        auto ka = std::make_tuple(rankOf(a.second.name, priority), a.second.creationDate, a.first);
        auto kb = std::make_tuple(rankOf(b.second.name, priority), b.second.creationDate, b.first);
        return ka < kb;
    });
    std::vector<Message> popped;
    popped.reserve(locked.size());
    for (auto& [rowid, m] : locked)
        popped.push_back(std::move(m));
    return popped;
}

std::optional<Message> singlePop(Connection& db, const NameSet* names,
                                 const std::optional<std::string>& runner) {
    auto popped = listPop(db, 1, names, nullptr, runner);
    if (popped.empty())
        return std::nullopt;
    return popped.front();
}
} // namespace

std::optional<Message> GRDBMessageQueue::pop(const std::optional<std::string>& runner) {
    return connection_.dbPool->write([&](Connection& db) { return singlePop(db, nullptr, runner); });
}

std::optional<Message> GRDBMessageQueue::pop(const NameSet& names, const std::optional<std::string>& runner) {
    return connection_.dbPool->write([&](Connection& db) { return singlePop(db, &names, runner); });
}

std::vector<Message> GRDBMessageQueue::pop(std::int64_t max, const std::optional<std::string>& runner) {
    return connection_.dbPool->write(
        [&](Connection& db) { return listPop(db, max, nullptr, nullptr, runner); });
}

std::vector<Message> GRDBMessageQueue::pop(std::int64_t max, const NameSet& names,
                                           const std::optional<std::string>& runner) {
    return connection_.dbPool->write(
        [&](Connection& db) { return listPop(db, max, &names, nullptr, runner); });
}

std::vector<Message> GRDBMessageQueue::pop(std::int64_t max, const NameSet& names,
                                           const PopPriority& priority,
                                           const std::optional<std::string>& runner) {
    if (priority.isEmpty())
        return pop(max, names, runner);
    return connection_.dbPool->write(
        [&](Connection& db) { return listPop(db, max, &names, &priority, runner); });
}

// MARK: finishing and status updates

std::optional<Message> GRDBMessageQueue::updateMessage(const std::string& uuid, MessageStatus status,
                                                       const std::optional<std::string>& output,
                                                       const std::optional<std::string>& runner) {
    return connection_.dbPool->write([&](Connection& db) -> std::optional<Message> {
        auto row = fetchByUuid(db, uuid);
        if (!row)
            return std::nullopt;
        const Message before = *row;
        row->status = status;
        row->output = output;
        row->runner = runner;
        if (status == MessageStatus::locked)
            row->lockDate = composedNow();
        if (status == MessageStatus::done)
            row->doneDate = composedNow();
        storeStatusColumns(db, before, *row);
        return row;
    });
}

std::optional<Message> GRDBMessageQueue::markDone(const std::string& uuid,
                                                  const std::optional<std::string>& output) {
    return connection_.dbPool->write([&](Connection& db) -> std::optional<Message> {
        auto row = fetchByUuid(db, uuid);
        if (!row)
            return std::nullopt;
        const Message before = *row;
        row->status = MessageStatus::done;
        if (output)
            row->output = output;
        row->doneDate = composedNow();
        storeStatusColumns(db, before, *row);
        return row;
    });
}

namespace {
// Stores an outcome on a row read in the same transaction and releases, or
// cascades to, the messages waiting for it.
Message storeOutcome(Connection& db, const Message& before, MessageStatus status,
                     const std::optional<std::string>& output, const std::optional<std::string>& runner) {
    Message row = before;
    if (status == MessageStatus::done) {
        row.status = MessageStatus::done;
        if (output)
            row.output = output;
        row.doneDate = composedNow();
    } else {
        row.status = status;
        row.output = output;
        row.runner = runner;
    }
    storeStatusColumns(db, before, row);
    std::optional<MessageStatus> target;
    switch (status) {
    case MessageStatus::done:
    case MessageStatus::failed:
        target = MessageStatus::ready;
        break;
    case MessageStatus::cancelled:
        target = MessageStatus::cancelled;
        break;
    case MessageStatus::stop:
        target = MessageStatus::stop;
        break;
    default:
        break;
    }
    if (target)
        GRDBMessageQueue::updatePendingMessagesRecursivly(db, row, *target);
    return row;
}

// A stop of the pool stores `cancelled` without a runner while the message
// still runs; its task then stores the outcome itself.
bool isHeldBy(const Message& row, const std::optional<std::string>& runner) {
    if (row.status == MessageStatus::locked)
        return row.runner == runner;
    return row.status == MessageStatus::cancelled && !row.runner;
}
} // namespace

std::optional<Message> GRDBMessageQueue::finish(const Message& message, MessageStatus status,
                                                const std::optional<std::string>& output,
                                                const std::optional<std::string>& runner) {
    return connection_.dbPool->write([&](Connection& db) -> std::optional<Message> {
        auto row = fetchByUuid(db, message.uuid);
        if (!row)
            return std::nullopt;
        return storeOutcome(db, *row, status, output, runner);
    });
}

std::vector<std::string> GRDBMessageQueue::finishHeld(const std::vector<MessageOutcome>& outcomes,
                                                      const std::optional<std::string>& runner) {
    if (outcomes.empty())
        return {};
    return connection_.dbPool->write([&](Connection& db) {
        std::vector<std::string> stored;
        for (const auto& outcome : outcomes) {
            auto row = fetchByUuid(db, outcome.message.uuid);
            if (!row || !isHeldBy(*row, runner))
                continue;
            storeOutcome(db, *row, outcome.status, outcome.output, runner);
            stored.push_back(row->uuid);
        }
        return stored;
    });
}

void GRDBMessageQueue::renewLeases(const std::vector<std::string>& uuids,
                                   const std::optional<std::string>& runner) {
    if (uuids.empty())
        return;
    connection_.dbPool->write([&](Connection& db) {
        forEachChunk(db, uuids, [&](const std::vector<std::string>& chunk) {
            SQLArguments a{dateValue(composedNow())};
            a.insert(a.end(), chunk.begin(), chunk.end());
            a.push_back(sqlValue(runner));
            db.execute("UPDATE message SET lockDate = ? WHERE uuid IN (" + placeholders(chunk.size(), ",") +
                           ") AND status = 2 AND runner IS ?",
                       a);
        });
    });
}

void GRDBMessageQueue::releaseHeld(const std::vector<std::string>& uuids,
                                   const std::optional<std::string>& runner) {
    if (uuids.empty())
        return;
    connection_.dbPool->write([&](Connection& db) {
        forEachChunk(db, uuids, [&](const std::vector<std::string>& chunk) {
            SQLArguments a(chunk.begin(), chunk.end());
            a.push_back(sqlValue(runner));
            db.execute("UPDATE message SET status = 1, runner = NULL WHERE uuid IN (" +
                           placeholders(chunk.size(), ",") + ") AND status = 2 AND runner IS ?",
                       a);
        });
    });
}

void GRDBMessageQueue::updateStatus(const std::vector<std::string>& uuids, MessageStatus to) {
    if (uuids.empty())
        return;
    connection_.dbPool->write([&](Connection& db) {
        forEachChunk(db, uuids, [&](const std::vector<std::string>& chunk) {
            SQLArguments a{std::int64_t(rawValue(to))};
            for (const auto& u : chunk)
                a.emplace_back(u);
            db.execute(
                "UPDATE message SET status = ? WHERE uuid IN (" + placeholders(chunk.size(), ",") + ")", a);
        });
    });
}

void GRDBMessageQueue::updateStatus(const std::vector<std::string>& uuids, MessageStatus from,
                                    MessageStatus to) {
    if (uuids.empty())
        return;
    connection_.dbPool->write([&](Connection& db) {
        forEachChunk(db, uuids, [&](const std::vector<std::string>& chunk) {
            SQLArguments a{std::int64_t(rawValue(to))};
            for (const auto& u : chunk)
                a.emplace_back(u);
            a.emplace_back(std::int64_t(rawValue(from)));
            db.execute("UPDATE message SET status = ? WHERE uuid IN (" + placeholders(chunk.size(), ",") +
                           ") AND status = ?",
                       a);
        });
    });
}

// MARK: readiness propagation

bool GRDBMessageQueue::groupStillBusy(Connection& db, const std::string& groupUuid) {
    auto& s = db.cached(
        "SELECT 1 FROM message WHERE ((status = 1 OR status = 2) OR status = 0) AND groupUuid = ? LIMIT 1");
    s.bind(1, groupUuid);
    bool busy = s.step();
    s.reset();
    return busy;
}

std::int64_t GRDBMessageQueue::updatePendingMessagesRecursivly(Connection& db, const Message& message,
                                                               MessageStatus to) {
    auto [count, work] = updatePendingChildren(db, message.uuid, to);
    bool busy = groupStillBusy(db, message.groupUuid);
    // A message that is its own group has just released those waiters in step one.
    if (!busy && message.groupUuid != message.uuid) {
        auto [groupCount, groupWork] = updatePendingChildren(db, message.groupUuid, to);
        count += groupCount;
        work.insert(work.end(), groupWork.begin(), groupWork.end());
    }
    log()->verbose("MessageQueue | TaskPool | for {}: {} child updated. groupStillBusy:{}", message.uuid,
                   count, busy ? "true" : "false");
    if (count > 0)
        log()->verbose("MessageQueue | TaskPool | Updated {} pending messages to ready for parent {} to {}",
                       count, message.uuid, statusName(to));
    if (to == MessageStatus::cancelled || to == MessageStatus::stop)
        for (const auto& child : work)
            count += updatePendingMessagesRecursivly(db, child, to);
    return count;
}

std::int64_t GRDBMessageQueue::updateAllPendingMessages(const Message& message, MessageStatus to) {
    log()->debug("MessageQueue | updatePendingMessage for {}-{}  to status: {}", message.uuid, message.name,
                 statusName(to));
    Message copy = message;
    return connection_.dbPool->write(
        [&](Connection& db) { return updatePendingMessagesRecursivly(db, copy, to); });
}

namespace {
// The cancelled messages waiting for `message` (its children, and its group's
// members once the group is busy again) go back to waiting, down the cascade.
void reviveCancelledCascade(Connection& db, const Message& message) {
    auto& s = db.cached(std::string("UPDATE message SET status = 0 WHERE parentUuid = ? AND status = 5 "
                                    "RETURNING ") +
                        kColumns);
    std::vector<Message> revived;
    auto collect = [&](const std::string& parent) {
        s.bind(1, parent);
        while (s.step())
            revived.push_back(readMessage(s));
        s.reset();
    };
    collect(message.uuid);
    if (message.groupUuid != message.uuid)
        collect(message.groupUuid);
    for (const auto& child : revived)
        reviveCancelledCascade(db, child);
}
} // namespace

void GRDBMessageQueue::requeueCancelled(const std::vector<std::string>& uuids) {
    if (uuids.empty())
        return;
    connection_.dbPool->write([&](Connection& db) {
        std::vector<Message> requeued;
        forEachChunk(db, uuids, [&](const std::vector<std::string>& chunk) {
            SQLArguments a(chunk.begin(), chunk.end());
            auto rows = fetchMessages(db,
                                      "UPDATE message SET status = 1 WHERE uuid IN (" +
                                          placeholders(chunk.size(), ",") + ") RETURNING " + kColumns,
                                      a, false);
            requeued.insert(requeued.end(), rows.begin(), rows.end());
        });
        for (const auto& m : requeued)
            reviveCancelledCascade(db, m);
    });
}

void GRDBMessageQueue::sweepPendingMessages() {
    connection_.dbPool->write([](Connection& db) {
        Statement s(
            db.handle(),
            "SELECT uuid FROM message\nWHERE status = 0 AND ((\nparentUuid IN (SELECT uuid FROM message "
            "WHERE status IN (3,4))\n"
            "OR parentUuid IN (\n            SELECT groupUuid FROM message\n            GROUP BY groupUuid\n"
            "            HAVING SUM(status IN (0,1,2)) = 0\n               AND SUM(status IN (3,4)) > "
            "0\n)\nOR (\n"
            "    message.parentUuid IS NOT NULL\n    AND NOT EXISTS (SELECT 1 FROM message m2 WHERE m2.uuid "
            "= message.parentUuid)\n"
            "    AND NOT EXISTS (SELECT 1 FROM message m3 WHERE m3.groupUuid = message.parentUuid)\n)\n))");
        std::vector<std::string> uuids;
        while (s.step())
            uuids.push_back(s.text(0));
        forEachChunk(db, uuids, [&](const std::vector<std::string>& chunk) {
            SQLArguments a;
            for (const auto& u : chunk)
                a.emplace_back(u);
            db.execute(
                "UPDATE message SET status = 1 WHERE uuid IN (" + placeholders(chunk.size(), ",") + ")", a);
        });
    });
}

// MARK: listings

std::vector<Message> GRDBMessageQueue::messages(const NameSet& names, const StatusSet& statuses) {
    return connection_.dbPool->read([&](Connection& db) {
        SQLArguments a;
        std::string sql = std::string("SELECT ") + kColumns + " FROM message WHERE " +
                          statusTerm(statuses, a) + " AND name IN (" + placeholders(names.size(), ",") +
                          ") ORDER BY rowid DESC";
        for (const auto& n : names)
            a.emplace_back(n);
        return fetchMessages(db, sql, a, false);
    });
}

std::vector<Message> GRDBMessageQueue::messages(const std::string& entityUuid, const NameSet& names,
                                                const StatusSet& statuses) {
    return connection_.dbPool->read([&](Connection& db) {
        SQLArguments a;
        std::string sql = std::string("SELECT ") + kColumns + " FROM message WHERE (" +
                          statusTerm(statuses, a) + " AND name IN (" + placeholders(names.size(), ",") +
                          ")) AND entityUuid = ? ORDER BY rowid DESC";
        for (const auto& n : names)
            a.emplace_back(n);
        a.emplace_back(entityUuid);
        return fetchMessages(db, sql, a, false);
    });
}

std::vector<Message> GRDBMessageQueue::messagesName(const std::optional<std::string>& name,
                                                    const StatusSet& statuses,
                                                    const std::optional<std::string>& sessionUuid) {
    return connection_.dbPool->read([&](Connection& db) {
        SQLArguments a;
        std::string where;
        if (name && sessionUuid) {
            a = {*name, *sessionUuid};
            where = "((name = ?) AND (sessionUuid = ?)) AND " + statusTerm(statuses, a);
        } else if (name) {
            a = {*name};
            where = "(name = ?) AND " + statusTerm(statuses, a);
        } else if (sessionUuid) {
            where = "(" + statusTerm(statuses, a) + ") AND (sessionUuid = ?)";
            a.emplace_back(*sessionUuid);
        } else {
            where = statusTerm(statuses, a);
        }
        return fetchMessages(db,
                             std::string("SELECT ") + kColumns + " FROM message WHERE " + where +
                                 " ORDER BY creationDate ASC",
                             a, false);
    });
}

std::vector<Message> GRDBMessageQueue::messages(const std::optional<NameSet>& names,
                                                const StatusSet& statuses,
                                                const std::optional<std::string>& sessionUuid) {
    return connection_.dbPool->read([&](Connection& db) {
        SQLArguments a;
        std::string where;
        bool useNames = names && !names->empty();
        if (useNames) {
            for (const auto& n : *names)
                a.emplace_back(n);
            where = "(name IN (" + placeholders(names->size(), ",") + "))";
            if (sessionUuid) {
                a.emplace_back(*sessionUuid);
                where = "(" + where + " AND (sessionUuid = ?))";
            }
            where += " AND " + statusTerm(statuses, a);
        } else if (sessionUuid) {
            where = "(" + statusTerm(statuses, a) + ") AND (sessionUuid = ?)";
            a.emplace_back(*sessionUuid);
        } else {
            where = statusTerm(statuses, a);
        }
        return fetchMessages(
            db, std::string("SELECT ") + kColumns + " FROM message WHERE " + where + " ORDER BY creationDate",
            a, false);
    });
}

// MARK: counts

namespace {
std::int64_t count(Connection& db, const std::string& where, const SQLArguments& args) {
    Statement s(db.handle(), "SELECT COUNT(*) FROM message WHERE " + where);
    s.bindAll(args);
    return s.step() ? s.int64(0) : 0;
}
constexpr const char* kReadyOrLocked = "(status = 1 OR status = 2)";
constexpr const char* kActive = "((status = 1 OR status = 2) OR status = 0)";
} // namespace

std::int64_t GRDBMessageQueue::countReadyOrLocked() {
    return connection_.dbPool->read([](Connection& db) { return count(db, kReadyOrLocked, {}); });
}

std::int64_t GRDBMessageQueue::countActive() {
    return connection_.dbPool->read([](Connection& db) { return count(db, kActive, {}); });
}

std::int64_t GRDBMessageQueue::countReadyOrLocked(const NameSet& names) {
    return connection_.dbPool->read([&](Connection& db) {
        SQLArguments a(names.begin(), names.end());
        return count(
            db, std::string(kReadyOrLocked) + " AND name IN (" + placeholders(names.size(), ",") + ")", a);
    });
}

// The rows are read in the order of the (status, creationDate) index, or of
// (name, status, creationDate) with names, and counting stops at the bound.
std::int64_t GRDBMessageQueue::countReadyOrLockedUpTo(std::int64_t atMost) {
    if (atMost <= 0)
        return 0;
    return connection_.dbPool->read([&](Connection& db) {
        auto& s = db.cached("SELECT COUNT(*) FROM (SELECT 1 FROM message WHERE status IN (1, 2) LIMIT ?)");
        s.bind(1, atMost);
        auto n = s.step() ? s.int64(0) : 0;
        s.reset();
        return n;
    });
}

std::int64_t GRDBMessageQueue::countReadyOrLockedUpTo(const NameSet& names, std::int64_t atMost) {
    if (atMost <= 0 || names.empty())
        return 0;
    return connection_.dbPool->read([&](Connection& db) {
        Statement s(db.handle(), "SELECT COUNT(*) FROM (SELECT 1 FROM message WHERE name IN (" +
                                     placeholders(names.size(), ",") + ") AND status IN (1, 2) LIMIT ?)");
        SQLArguments a(names.begin(), names.end());
        a.emplace_back(atMost);
        s.bindAll(a);
        return s.step() ? s.int64(0) : 0;
    });
}

std::int64_t GRDBMessageQueue::countActive(const NameSet& names) {
    return connection_.dbPool->read([&](Connection& db) {
        SQLArguments a(names.begin(), names.end());
        return count(db, std::string(kActive) + " AND name IN (" + placeholders(names.size(), ",") + ")", a);
    });
}

std::int64_t GRDBMessageQueue::countReadyOrLockedSessionUuid(const std::string& sessionUuid) {
    return connection_.dbPool->read([&](Connection& db) {
        return count(db, std::string(kReadyOrLocked) + " AND sessionUuid = ?", {sessionUuid});
    });
}

std::int64_t GRDBMessageQueue::countActiveGroupUuid(const std::string& groupUuid) {
    return connection_.dbPool->read(
        [&](Connection& db) { return count(db, std::string(kActive) + " AND groupUuid = ?", {groupUuid}); });
}

bool GRDBMessageQueue::hasNoActiveMessages() {
    return connection_.dbPool->read([](Connection& db) {
        Statement s(db.handle(), std::string("SELECT EXISTS (SELECT 1 FROM message WHERE ") + kActive + ")");
        return !(s.step() && s.int64(0) != 0);
    });
}

std::map<std::string, std::int64_t> GRDBMessageQueue::countActiveByName() {
    return connection_.dbPool->read([](Connection& db) {
        Statement s(db.handle(),
                    "SELECT name, COUNT(*) as count\nFROM message\nWHERE status IN (?, ?, ?)\nGROUP BY name");
        s.bindAll({std::int64_t(1), std::int64_t(2), std::int64_t(0)});
        std::map<std::string, std::int64_t> result;
        while (s.step()) {
            if (s.columnType(0) != Statement::ColumnType::text ||
                s.columnType(1) != Statement::ColumnType::integer)
                continue;
            result[s.text(0)] = s.int64(1);
        }
        return result;
    });
}

StatusCounts GRDBMessageQueue::countByStatus(const NameSet& names, const std::string& sessionUuid) {
    StopwatchLog stopwatch{"MessageQueue | IndexingDashboard | get count for " + describeNames(names)};
    if (names.empty())
        return {};
    return connection_.dbPool->read([&](Connection& db) {
        Statement s(db.handle(), "SELECT status, count(*) as count\nFROM message\nWHERE name IN ( " +
                                     placeholders(names.size(), ",") +
                                     " )\nand sessionUuid = ?\nGROUP BY status");
        SQLArguments a(names.begin(), names.end());
        a.emplace_back(sessionUuid);
        s.bindAll(a);
        StatusCounts result;
        while (s.step()) {
            if (s.columnType(0) != Statement::ColumnType::integer ||
                s.columnType(1) != Statement::ColumnType::integer)
                continue;
            auto raw = s.int64(0);
            if (raw < 0 || raw >= 7)
                continue;
            result[static_cast<MessageStatus>(raw)] = s.int64(1);
        }
        return result;
    });
}

CountMatrix GRDBMessageQueue::getCountBySessionsAndNames(const std::set<std::string>& sessionUuids,
                                                         const NameSet& names) {
    if (sessionUuids.empty() || names.empty())
        return {};
    StopwatchLog stopwatch{"MessageQueue | getCountBySessionsAndNames | " +
                           std::to_string(sessionUuids.size()) + " sessions × " +
                           std::to_string(names.size()) + " names"};
    return connection_.dbPool->read([&](Connection& db) {
        Statement s(
            db.handle(),
            "SELECT sessionUuid, name, status, COUNT(*) as count\nFROM message\nWHERE sessionUuid IN (" +
                placeholders(sessionUuids.size(), ",") + ")\nAND name IN (" +
                placeholders(names.size(), ",") + ")\nGROUP BY sessionUuid, name, status");
        SQLArguments a(sessionUuids.begin(), sessionUuids.end());
        a.insert(a.end(), names.begin(), names.end());
        s.bindAll(a);
        CountMatrix matrix;
        while (s.step())
            foldMatrixRow(s, matrix);
        return matrix;
    });
}

CountMatrix GRDBMessageQueue::countsOfMultiMessageSessions() {
    return connection_.dbPool->read([](Connection& db) {
        Statement s(db.handle(), "SELECT sessionUuid, name, status, COUNT(*) as count\nFROM message\nWHERE "
                                 "sessionUuid is not NULL and sessionUuid in "
                                 "(SELECT sessionUuid FROM Message GROUP BY sessionUuid HAVING COUNT(*) > "
                                 "1)\nGROUP BY sessionUuid, name, status            ");
        CountMatrix matrix;
        while (s.step())
            foldMatrixRow(s, matrix);
        return matrix;
    });
}

// MARK: sessions

std::vector<std::string> GRDBMessageQueue::finishedSessions() {
    return connection_.dbPool->read([](Connection& db) { return finishedSessionQuery(db); });
}

std::vector<std::string> GRDBMessageQueue::activeSessions(const NameSet& names,
                                                          const std::optional<std::string>& entityUuid) {
    if (names.empty())
        return {};
    return connection_.dbPool->read([&](Connection& db) {
        std::string sql = "SELECT DISTINCT mess1.sessionUuid\nFROM message mess1\nWHERE mess1.sessionUuid IN "
                          "(\n    SELECT sessionUuid FROM message WHERE name IN (" +
                          placeholders(names.size(), ", ") +
                          ")\n)\nAND mess1.sessionUuid IN (\n    SELECT sessionUuid FROM message WHERE "
                          "status IN (?, ?, ?)\n)";
        SQLArguments a(names.begin(), names.end());
        a.insert(a.end(), {std::int64_t(0), std::int64_t(1), std::int64_t(2)});
        if (entityUuid) {
            sql += " AND mess1.entityUuid = ?";
            a.emplace_back(*entityUuid);
        }
        Statement s(db.handle(), sql);
        s.bindAll(a);
        std::vector<std::string> sessions;
        while (s.step())
            if (s.columnType(0) == Statement::ColumnType::text)
                sessions.push_back(s.text(0));
        return sessions;
    });
}

std::vector<ActiveSessionCounts> GRDBMessageQueue::activeSessionsWithCounts(const NameSet& names,
                                                                            const StatusSet& statuses) {
    if (names.empty())
        return {};
    return connection_.dbPool->read([&](Connection& db) {
        std::string sql =
            "WITH sessions_with_target_names AS (\n    SELECT DISTINCT sessionUuid, entityUuid FROM "
            "message\n    WHERE name IN (" +
            placeholders(names.size(), ",") +
            ")\n),\nactive_sessions AS (\n    SELECT DISTINCT sessionUuid FROM message\n    WHERE status IN "
            "(?, ?, ?)\n),\n"
            "relevant_sessions AS (\n    SELECT swtn.sessionUuid, swtn.entityUuid\n    FROM "
            "sessions_with_target_names swtn\n"
            "    INNER JOIN active_sessions ON swtn.sessionUuid = "
            "active_sessions.sessionUuid\n),\nscoped_counts AS (\n    SELECT\n"
            "        m.sessionUuid,\n        COUNT(*) as total_count,\n        SUM(CASE WHEN m.status IN (" +
            placeholders(statuses.size(), ",") +
            ") THEN 1 ELSE 0 END) as status_count\n    FROM message m\n    WHERE m.sessionUuid IN (SELECT "
            "sessionUuid FROM relevant_sessions)\n"
            "    GROUP BY m.sessionUuid\n)\nSELECT\n    rs.sessionUuid,\n    rs.entityUuid,\n    "
            "COALESCE(sc.total_count, 0) as total_count,\n"
            "    COALESCE(sc.status_count, 0) as status_count\nFROM relevant_sessions rs\nLEFT JOIN "
            "scoped_counts sc ON rs.sessionUuid = "
            "sc.sessionUuid\nORDER BY rs.sessionUuid";
        SQLArguments a(names.begin(), names.end());
        a.insert(a.end(), {std::int64_t(0), std::int64_t(1), std::int64_t(2)});
        for (auto st : statuses)
            a.emplace_back(std::int64_t(rawValue(st)));
        Statement s(db.handle(), sql);
        s.bindAll(a);
        std::vector<ActiveSessionCounts> rows;
        while (s.step()) {
            if (s.columnType(0) != Statement::ColumnType::text ||
                s.columnType(2) != Statement::ColumnType::integer ||
                s.columnType(3) != Statement::ColumnType::integer)
                throw MessageQueueError(MessageQueueError::Code::invalidDatabaseData);
            ActiveSessionCounts row;
            row.sessionUuid = s.text(0);
            if (s.columnType(1) == Statement::ColumnType::text)
                row.entityUuid = s.text(1);
            row.totalOfMessages = s.int64(2);
            row.countMessagesWithStatus = s.int64(3);
            rows.push_back(std::move(row));
        }
        return rows;
    });
}

// MARK: deletions and pruning

namespace {
constexpr const char* kFinishedIn = "status IN (?, ?, ?, ?)";
SQLArguments finishedArgs() {
    return {std::int64_t(3), std::int64_t(4), std::int64_t(5), std::int64_t(6)};
}

std::int64_t deleteWhere(Connection& db, const std::string& where, const SQLArguments& args) {
    db.execute("DELETE FROM message WHERE " + where, args);
    return db.changes();
}
} // namespace

std::int64_t GRDBMessageQueue::deleteFinishedMessages(const std::string& sessionUuid) {
    return connection_.dbPool->write([&](Connection& db) {
        auto a = finishedArgs();
        a.emplace_back(sessionUuid);
        return deleteWhere(db, std::string(kFinishedIn) + " AND sessionUuid = ?", a);
    });
}

std::int64_t GRDBMessageQueue::deleteMessages(const std::string& sessionUuid) {
    return connection_.dbPool->write(
        [&](Connection& db) { return deleteWhere(db, "sessionUuid = ?", {sessionUuid}); });
}

std::int64_t GRDBMessageQueue::deleteMessage(const std::string& uuid) {
    return connection_.dbPool->write([&](Connection& db) { return deleteWhere(db, "uuid = ?", {uuid}); });
}

std::int64_t GRDBMessageQueue::deletePrunableMessages(const std::vector<std::string>& sessionUuids,
                                                      const std::optional<Date>& olderThan,
                                                      std::int64_t limit) {
    if (sessionUuids.empty() || limit <= 0)
        return 0;
    return connection_.dbPool->write([&](Connection& db) -> std::int64_t {
        std::string sql =
            "SELECT m.uuid FROM message m\nWHERE m.status IN (?,?,?,?)\n  AND m.sessionUuid IN (" +
            placeholders(sessionUuids.size(), ",") + ")";
        auto a = finishedArgs();
        a.insert(a.end(), sessionUuids.begin(), sessionUuids.end());
        if (olderThan) {
            sql += "\n  AND m.creationDate < ?";
            a.emplace_back(Platform::databaseDateString(*olderThan));
        }
        sql += "\n  AND NOT EXISTS (\n    SELECT 1 FROM message a\n    WHERE a.sessionUuid = m.sessionUuid "
               "AND a.status IN (?, ?, ?)\n  )\n  LIMIT ?";
        a.insert(a.end(), {std::int64_t(0), std::int64_t(1), std::int64_t(2), limit});
        Statement s(db.handle(), sql);
        s.bindAll(a);
        std::vector<std::string> uuids;
        while (s.step())
            uuids.push_back(s.text(0));
        if (uuids.empty())
            return 0;
        std::int64_t deleted = 0;
        forEachChunk(db, uuids, [&](const std::vector<std::string>& chunk) {
            deleted += deleteWhere(db, "uuid IN (" + placeholders(chunk.size(), ",") + ")",
                                   SQLArguments(chunk.begin(), chunk.end()));
        });
        return deleted;
    });
}

std::int64_t GRDBMessageQueue::deleteSessionlessFinishedMessages(const std::optional<Date>& olderThan) {
    return connection_.dbPool->write([&](Connection& db) {
        auto a = finishedArgs();
        std::string where = std::string(kFinishedIn) + " AND sessionUuid IS NULL";
        if (olderThan) {
            where += " AND creationDate < ?";
            a.emplace_back(Platform::databaseDateString(*olderThan));
        }
        return deleteWhere(db, where, a);
    });
}

void GRDBMessageQueue::purgeFinishedMessages() {
    purgeFinishedMessages(std::nullopt);
}

void GRDBMessageQueue::purgeFinishedMessages(const std::optional<Date>& olderThan) {
    connection_.dbPool->write([&](Connection& db) {
        for (const auto& session : finishedSessionQuery(db)) {
            auto a = finishedArgs();
            a.emplace_back(session);
            std::string where = std::string(kFinishedIn) + " AND sessionUuid = ?";
            if (olderThan) {
                where += " AND creationDate < ?";
                a.emplace_back(Platform::databaseDateString(*olderThan));
            }
            deleteWhere(db, where, a);
        }
        auto a = finishedArgs();
        std::string where = std::string(kFinishedIn) + " AND sessionUuid IS NULL";
        if (olderThan) {
            where += " AND creationDate < ?";
            a.emplace_back(Platform::databaseDateString(*olderThan));
        }
        deleteWhere(db, where, a);
    });
}

std::int64_t GRDBMessageQueue::deleteArchivedMessages(const std::vector<std::string>& uuids) {
    if (uuids.empty())
        return 0;
    return connection_.dbPool->write([&](Connection& db) {
        std::int64_t deleted = 0;
        forEachChunk(db, uuids, [&](const std::vector<std::string>& chunk) {
            auto a = finishedArgs();
            a.insert(a.end(), chunk.begin(), chunk.end());
            deleted += deleteWhere(
                db,
                std::string(kFinishedIn) + " AND uuid IN (" + placeholders(chunk.size(), ",") +
                    ") AND (sessionUuid IS NULL OR NOT EXISTS (SELECT 1 FROM message a WHERE a.sessionUuid = "
                    "message.sessionUuid AND a.status IN (0, 1, 2)))",
                a);
        });
        return deleted;
    });
}

// MARK: observation

std::optional<Message> GRDBMessageQueue::fetchObservedValue(const ObservationRequest& request) {
    if (request.statuses.empty() || (request.names && request.names->empty()))
        return std::nullopt;
    return connection_.dbPool->read([&](Connection& db) -> std::optional<Message> {
        // The oldest row of each (status, name) pair comes first in its index;
        // the oldest of those few is the answer.
        SQLArguments a;
        std::string sql;
        auto arm = [&](MessageStatus status, const std::string* name) {
            sql += sql.empty() ? "" : " UNION ALL ";
            sql += std::string("SELECT * FROM (SELECT ") + kColumns + " FROM message WHERE status = ?" +
                   (name ? " AND name = ?" : "") + " ORDER BY creationDate LIMIT 1)";
            a.emplace_back(std::int64_t(rawValue(status)));
            if (name)
                a.emplace_back(*name);
        };
        for (auto status : request.statuses) {
            if (!request.names)
                arm(status, nullptr);
            else
                for (const auto& name : *request.names)
                    arm(status, &name);
        }
        sql += " ORDER BY creationDate LIMIT 1";
        auto rows = fetchMessages(db, sql, a, true);
        if (rows.empty())
            return std::nullopt;
        return rows.front();
    });
}

ObservationHandle GRDBMessageQueue::observeMessages(const StatusSet& statuses, OnChange onChange) {
    return install({statuses, std::nullopt}, "byStatuses=" + describeCodes(statuses), std::move(onChange));
}

ObservationHandle GRDBMessageQueue::observeMessages(const NameSet& names, const StatusSet& statuses,
                                                    OnChange onChange) {
    return install({statuses, names},
                   "byNames=" + describeNames(names) + " byStatuses=" + describeCodes(statuses),
                   std::move(onChange));
}

ObservationHandle GRDBMessageQueue::install(ObservationRequest request, std::string description,
                                            OnChange onChange) {
    auto observation = std::make_shared<Observation>();
    observation->request = std::move(request);
    observation->description = std::move(description);
    observation->onChange = std::move(onChange);
    {
        std::lock_guard lock(mutex_);
        if (!notifier_)
            notifier_ =
                std::make_unique<ChangeNotifier>(connection_.dbPool, "message", kObservationCoalescing);
        observations_.push_back(observation);
    }
    installAttempt(observation, 1);
    return ObservationHandle(observation->cancelled, observation->paused);
}

void GRDBMessageQueue::installAttempt(const std::shared_ptr<Observation>& observation, int attempt) {
    std::lock_guard lock(mutex_);
    if (stopping_ || !notifier_)
        return;
    observation->attempt = attempt;
    observation->installed = true;
    observation->fetched = false;
    cancellables_.emplace_back(observation->cancelled);
    notifier_->add([this, observation] { return evaluate(observation); });
}

void GRDBMessageQueue::retryObservation(const std::shared_ptr<Observation>& observation, int attempt,
                                        const std::string& error) {
    constexpr int kMaxAttempts = 5;
    log()->error("MessageQueue | observation {} failed (attempt {}/{}): {}", observation->description,
                 attempt, kMaxAttempts, error);
    if (attempt > kMaxAttempts - 1) {
        log()->severe("MessageQueue | observation {} failed permanently after {} attempts — pool will rely "
                      "on heartbeat polling",
                      observation->description, kMaxAttempts);
        return;
    }
    long long delay = attempt - 1 > 6 ? 30000 : std::min<long long>(500LL << (attempt - 1), 30000);
    log()->info("MessageQueue | retrying observation {} in {}ms", observation->description, delay);
    if (!Platform::sleepFor(*clock_, std::chrono::milliseconds(delay), shutdown_))
        return;
    installAttempt(observation, attempt + 1);
}

// Runs on the notifier's thread.
bool GRDBMessageQueue::evaluate(const std::shared_ptr<Observation>& o) {
    if (o->cancelled->load())
        return false;
    if (o->paused->load()) {
        o->fetched = false; // delivered again once resumed
        return true;
    }
    std::optional<Message> value;
    try {
        value = fetchObservedValue(o->request);
    } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        o->installed = false;
        if (stopping_)
            return false;
        int attempt = o->attempt;
        std::string text = e.what();
        retryThreads_.emplace_back([this, o, attempt, text] { retryObservation(o, attempt, text); });
        return false;
    }
    if (o->fetched && o->last == value)
        return true;
    o->fetched = true;
    o->last = value;
    if (value && !o->cancelled->load())
        o->onChange(*value);
    return true;
}

void GRDBMessageQueue::cancelObservations() {
    std::lock_guard lock(mutex_);
    for (auto& h : cancellables_)
        h.cancel();
}

std::size_t GRDBMessageQueue::observationHandleCount() const {
    std::lock_guard lock(mutex_);
    return cancellables_.size();
}

} // namespace MessageQueue
