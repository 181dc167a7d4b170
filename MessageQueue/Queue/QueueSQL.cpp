#include "MessageQueue/Queue/QueueSQL.h"

namespace MessageQueue::QueueSQL {

namespace {
[[noreturn]] void invalid(const std::string& what) {
    throw MessageQueueError(MessageQueueError::Code::invalidDatabaseData, what);
}

std::string requiredText(Statement& s, int column, const char* name) {
    if (s.isNull(column))
        invalid(std::string("NULL in ") + name);
    return s.text(column);
}

std::optional<Date> optionalDate(Statement& s, int column, const char* name) {
    if (s.isNull(column))
        return std::nullopt;
    auto date = Platform::dateFromDatabaseString(s.text(column));
    if (!date)
        invalid(std::string("bad date in ") + name);
    return date;
}
} // namespace

Message readMessage(Statement& s) {
    Message m;
    m.uuid = requiredText(s, 0, "uuid");
    if (s.isNull(1))
        invalid("NULL in status");
    auto status = messageStatusFromRawValue(s.int64(1));
    if (!status)
        invalid("status " + std::to_string(s.int64(1)) + " is not a message status");
    m.status = *status;
    m.name = requiredText(s, 2, "name");
    m.input = requiredText(s, 3, "input");
    m.output = s.optionalText(4);
    auto creation = optionalDate(s, 5, "creationDate");
    if (!creation)
        invalid("NULL in creationDate");
    m.creationDate = *creation;
    m.lockDate = optionalDate(s, 6, "lockDate");
    m.doneDate = optionalDate(s, 7, "doneDate");
    m.groupUuid = requiredText(s, 8, "groupUuid");
    m.parentUuid = s.optionalText(9);
    m.entityUuid = s.optionalText(10);
    m.sessionUuid = s.optionalText(11);
    m.runner = s.optionalText(12);
    return m;
}

std::vector<Message> fetchMessages(Connection& db, const std::string& sql, const SQLArguments& arguments,
                                   bool cache) {
    std::vector<Message> rows;
    if (cache) {
        auto& s = db.cached(sql);
        s.bindAll(arguments);
        try {
            while (s.step())
                rows.push_back(readMessage(s));
        } catch (...) {
            s.reset();
            throw;
        }
        s.reset();
        return rows;
    }
    Statement s(db.handle(), sql);
    s.bindAll(arguments);
    while (s.step())
        rows.push_back(readMessage(s));
    return rows;
}

std::optional<Message> fetchByUuid(Connection& db, const std::string& uuid) {
    auto rows = fetchMessages(db, std::string("SELECT ") + kColumns + " FROM message WHERE uuid = ? LIMIT 1",
                              {uuid}, true);
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

SQLValue dateValue(const std::optional<Date>& date) {
    if (!date)
        return nullptr;
    return Platform::databaseDateString(*date);
}

bool saveRow(Connection& db, const Message& m, bool keepStarted) {
    SQLArguments values{std::int64_t(rawValue(m.status)),
                        m.name,
                        m.input,
                        sqlValue(m.output),
                        Platform::databaseDateString(m.creationDate),
                        dateValue(m.lockDate),
                        dateValue(m.doneDate),
                        m.groupUuid,
                        sqlValue(m.parentUuid),
                        sqlValue(m.entityUuid),
                        sqlValue(m.sessionUuid),
                        sqlValue(m.runner),
                        m.uuid};
    const std::string update =
        "UPDATE message SET status = ?, name = ?, input = ?, output = ?, creationDate = ?, lockDate = ?, "
        "doneDate = ?, "
        "groupUuid = ?, parentUuid = ?, entityUuid = ?, sessionUuid = ?, runner = ? WHERE uuid = ?";
    auto& u = db.cached(keepStarted ? update + " AND status IN (0, 1)" : update);
    u.bindAll(values);
    u.step();
    u.reset();
    if (db.changes() > 0)
        return true;
    // OR IGNORE keeps a locked or finished row with this uuid from being replaced.
    auto& i = db.cached(
        std::string(keepStarted ? "INSERT OR IGNORE" : "INSERT") +
        " INTO message (uuid, status, name, input, output, creationDate, lockDate, doneDate, groupUuid, "
        "parentUuid, entityUuid, sessionUuid, runner) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    SQLArguments insert{m.uuid};
    insert.insert(insert.end(), values.begin(), values.end() - 1);
    i.bindAll(insert);
    i.step();
    i.reset();
    return db.changes() > 0;
}

void storeStatusColumns(Connection& db, const Message& before, const Message& m) {
    std::string set;
    SQLArguments args;
    auto add = [&](const char* column, SQLValue value) {
        set += set.empty() ? "" : ", ";
        set += std::string(column) + " = ?";
        args.push_back(std::move(value));
    };
    if (m.status != before.status)
        add("status", std::int64_t(rawValue(m.status)));
    if (m.output != before.output)
        add("output", sqlValue(m.output));
    if (m.runner != before.runner)
        add("runner", sqlValue(m.runner));
    if (m.lockDate != before.lockDate)
        add("lockDate", dateValue(m.lockDate));
    if (m.doneDate != before.doneDate)
        add("doneDate", dateValue(m.doneDate));
    if (set.empty())
        return;
    args.emplace_back(m.uuid);
    auto& u = db.cached("UPDATE message SET " + set + " WHERE uuid = ?");
    u.bindAll(args);
    u.step();
    u.reset();
}

std::string placeholders(std::size_t count, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            text += separator;
        text += "?";
    }
    return text;
}

std::string statusTerm(const std::set<MessageStatus>& statuses, SQLArguments& arguments) {
    for (auto s : statuses)
        arguments.emplace_back(std::int64_t(rawValue(s)));
    return "status IN (" + placeholders(statuses.size(), ", ") + ")";
}

void forEachChunk(Connection& db, const std::vector<std::string>& values,
                  const std::function<void(const std::vector<std::string>&)>& body) {
    if (values.empty())
        return;
    int size = db.variableLimit() - 100;
    if (size < 1) {
        body(values);
        return;
    }
    for (std::size_t start = 0; start < values.size(); start += static_cast<std::size_t>(size)) {
        auto end = std::min(values.size(), start + static_cast<std::size_t>(size));
        body(std::vector<std::string>(values.begin() + static_cast<long>(start),
                                      values.begin() + static_cast<long>(end)));
    }
}

} // namespace MessageQueue::QueueSQL
