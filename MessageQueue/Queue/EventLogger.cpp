#include "MessageQueue/Queue/EventLogger.h"

#include "MessageQueue/MessageQueueModule.h"
#include "MessageQueue/Queue/QueueSQL.h"

namespace MessageQueue {

namespace {
constexpr const char* kEventColumns =
    "uuid, messageUuid, result, name, output, creationDate, entityUuid, failedReason";

Event readEvent(Statement& s) {
    auto invalid = [](const std::string& what) {
        throw MessageQueueError(MessageQueueError::Code::invalidDatabaseData, what);
    };
    Event e;
    if (s.isNull(0) || s.isNull(1) || s.isNull(2) || s.isNull(3) || s.isNull(5))
        invalid("NULL in a required event column");
    e.uuid = s.text(0);
    e.messageUuid = s.text(1);
    auto result = eventResultFromRawValue(s.int64(2));
    if (!result)
        invalid("result " + std::to_string(s.int64(2)) + " is not an event result");
    e.result = *result;
    e.name = s.text(3);
    e.output = s.optionalText(4);
    auto date = Platform::dateFromDatabaseString(s.text(5));
    if (!date)
        invalid("bad creationDate");
    e.creationDate = *date;
    e.entityUuid = s.optionalText(6);
    e.failedReason = s.optionalText(7);
    return e;
}

std::vector<Event> fetchEvents(Connection& db, const std::string& sql, const SQLArguments& args) {
    Statement s(db.handle(), sql);
    s.bindAll(args);
    std::vector<Event> list;
    while (s.step())
        list.push_back(readEvent(s));
    return list;
}
} // namespace

GRDBEventLogger::GRDBEventLogger(GRDBConnection connection)
    : connection_(std::move(connection)), notifier_(connection_.dbPool, "event") {}

GRDBEventLogger::~GRDBEventLogger() {
    std::lock_guard lock(mutex_);
    for (auto& h : cancellables_)
        h.cancel();
}

void GRDBEventLogger::log(const Event& e) {
    connection_.dbPool->write([&](Connection& db) {
        db.execute(std::string("INSERT INTO event (") + kEventColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   {e.uuid, e.messageUuid, std::int64_t(static_cast<int>(e.result)), e.name,
                    sqlValue(e.output), Platform::databaseDateString(e.creationDate), sqlValue(e.entityUuid),
                    sqlValue(e.failedReason)});
    });
}

std::int64_t GRDBEventLogger::deleteSucceededEvents() {
    return connection_.dbPool->write([](Connection& db) {
        db.execute("DELETE FROM event WHERE result = 0");
        return db.changes();
    });
}

void GRDBEventLogger::cancelObservations() {
    std::lock_guard lock(mutex_);
    for (auto& h : cancellables_)
        h.cancel();
}

std::vector<Event> GRDBEventLogger::events(Date since) {
    return connection_.dbPool->read([&](Connection& db) {
        return fetchEvents(db, std::string("SELECT ") + kEventColumns + " FROM event WHERE creationDate >= ?",
                           {Platform::databaseDateString(since)});
    });
}

std::vector<Event> GRDBEventLogger::events(Date since, const std::string& name) {
    return connection_.dbPool->read([&](Connection& db) {
        return fetchEvents(
            db, std::string("SELECT ") + kEventColumns + " FROM event WHERE creationDate >= ? AND name = ?",
            {Platform::databaseDateString(since), name});
    });
}

std::optional<Message> GRDBEventLogger::message(const std::string& uuid) {
    return connection_.dbPool->read([&](Connection& db) { return QueueSQL::fetchByUuid(db, uuid); });
}

ObservationHandle GRDBEventLogger::observe(const std::set<std::string>& names,
                                           std::function<void(const Event&)> callback) {
    auto o = std::make_shared<Observation>();
    o->names = names;
    o->callback = std::move(callback);
    o->handle = ObservationHandle(std::make_shared<std::atomic<bool>>(false));
    {
        std::lock_guard lock(mutex_);
        cancellables_.push_back(o->handle);
    }
    notifier_.add([this, o] { return evaluate(o); });
    return o->handle;
}

// Runs on the notifier's thread.
bool GRDBEventLogger::evaluate(const std::shared_ptr<Observation>& o) {
    if (o->handle.isCancelled())
        return false;
    std::optional<Event> value;
    try {
        value = connection_.dbPool->read([&](Connection& db) -> std::optional<Event> {
            if (o->names.empty())
                return std::nullopt;
            SQLArguments a(o->names.begin(), o->names.end());
            auto list = fetchEvents(db,
                                    std::string("SELECT ") + kEventColumns + " FROM event WHERE name IN (" +
                                        QueueSQL::placeholders(o->names.size(), ",") +
                                        ") ORDER BY rowid DESC LIMIT 1",
                                    a);
            if (list.empty())
                return std::nullopt;
            return list.front();
        });
    } catch (const std::exception& e) {
        std::string names;
        for (auto& n : o->names)
            names += (names.empty() ? "\"" : ", \"") + n + "\"";
        MessageQueueModule::logger()->error("[GRDBMessageQueue] error while observing message by names [{}]",
                                            names);
        MessageQueueModule::logger()->error("{}", e.what());
        o->handle.cancel(); // ends with the error, not restarted
        return false;
    }
    if (o->fetched && o->last == value)
        return true;
    o->fetched = true;
    o->last = value;
    if (value && !o->handle.isCancelled())
        o->callback(*value);
    return true;
}

} // namespace MessageQueue
