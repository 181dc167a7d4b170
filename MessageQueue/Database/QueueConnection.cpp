#include "MessageQueue/Database/QueueConnection.h"

#include <charconv>
#include <sqlite3.h>
#include <utility>

namespace MessageQueue {

CorePersistence::DatabaseValue databaseValue(const SQLValue& value) {
    using Storage = CorePersistence::DatabaseValue::Storage;
    return std::visit(
        [](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                return CorePersistence::DatabaseValue();
            else
                return CorePersistence::DatabaseValue(Storage(v));
        },
        value);
}

CorePersistence::StatementArguments databaseArguments(const SQLArguments& values) {
    CorePersistence::StatementArguments out;
    out.reserve(values.size());
    for (const auto& v : values)
        out.push_back(databaseValue(v));
    return out;
}

void Statement::bindAll(const SQLArguments& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        bind(static_cast<int>(i + 1), values[i]);
}

bool Statement::step() {
    rowRead_ = false;
    return statement_.step();
}

const CorePersistence::DatabaseValue& Statement::value(int column) const {
    if (!rowRead_) {
        row_.clear();
        for (int i = 0; i < statement_.columnCount(); ++i)
            row_.push_back(statement_.columnValue(i));
        rowRead_ = true;
    }
    static const CorePersistence::DatabaseValue null;
    if (column < 0 || column >= static_cast<int>(row_.size()))
        return null;
    return row_[static_cast<std::size_t>(column)];
}

Statement::ColumnType Statement::columnType(int column) const {
    switch (value(column).storage().index()) {
    case 1:
        return ColumnType::integer;
    case 2:
        return ColumnType::real;
    case 3:
        return ColumnType::text;
    case 4:
        return ColumnType::blob;
    default:
        return ColumnType::null;
    }
}

std::int64_t Statement::int64(int column) const {
    const auto& v = value(column);
    if (auto i = v.integer())
        return *i;
    if (auto d = v.real())
        return static_cast<std::int64_t>(*d);
    if (auto t = v.text()) {
        std::int64_t parsed = 0;
        std::from_chars(t->data(), t->data() + t->size(), parsed);
        return parsed;
    }
    return 0;
}

std::string Statement::text(int column) const {
    const auto& v = value(column);
    if (auto t = v.text())
        return *t;
    if (auto i = v.integer())
        return std::to_string(*i);
    if (auto d = v.real())
        return std::to_string(*d);
    if (auto b = v.blob())
        return std::string(b->begin(), b->end());
    return {};
}

std::optional<std::string> Statement::optionalText(int column) const {
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

int Statement::columnIndex(std::string_view name) const {
    for (int i = 0; i < columnCount(); ++i)
        if (statement_.columnName(i) == name)
            return i;
    return -1;
}

Connection::Connection(CorePersistence::Database& db, std::optional<int> variableLimit, StatementCache* cache)
    : db_(db), cache_(cache ? cache : &ownCache_) {
    // The record layer has no setting for it; the limit lives on the connection.
    if (variableLimit)
        sqlite3_limit(db_.sqliteConnection(), SQLITE_LIMIT_VARIABLE_NUMBER, *variableLimit);
}

Connection::~Connection() {
    // A statement left on a row would hold a read snapshot past the transaction.
    if (cache_ != &ownCache_)
        for (auto& [sql, statement] : *cache_)
            statement->reset();
}

Statement& Connection::cached(const std::string& sql) {
    auto it = cache_->find(sql);
    if (it == cache_->end())
        it = cache_->emplace(sql, std::make_unique<Statement>(db_, sql)).first;
    it->second->reset();
    return *it->second;
}

int Connection::variableLimit() const {
    return sqlite3_limit(db_.sqliteConnection(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
}

QueueDatabase::QueueDatabase(std::shared_ptr<CorePersistence::DatabaseWriter> writer)
    : writer_(std::move(writer)) {}

QueueDatabase::~QueueDatabase() {
    std::optional<int> observer;
    {
        // Not held while the writer is entered: a write takes the two the other way round.
        std::lock_guard lock(observerMutex_);
        observer = observer_;
    }
    if (!observer || writer_->isClosed())
        return;
    try {
        writer_->removeChangeObserver(*observer);
    } catch (...) {
        // A destructor must not throw; the writer closing meanwhile drops its observers anyway.
    }
}

void QueueDatabase::runWrite(const std::function<void(Connection&)>& body) {
    ++writes_;
    auto limit = variableLimit();
    writer_->write([&](CorePersistence::Database& db) {
        {
            // The observer lives on the writer connection: installed by the first write.
            std::lock_guard lock(observerMutex_);
            if (!observer_)
                observer_ =
                    db.addChangeObserver([this](const std::set<std::string>& tables) { notify(tables); });
        }
        if (writerStatementsOwner_ != &db) {
            writerStatements_.clear();
            writerStatementsOwner_ = &db;
        }
        Connection connection(db, limit, &writerStatements_);
        body(connection);
    });
}

void QueueDatabase::runRead(const std::function<void(Connection&)>& body) {
    auto limit = variableLimit();
    writer_->read([&](CorePersistence::Database& db) {
        Connection connection(db, limit);
        body(connection);
    });
}

void QueueDatabase::truncateCheckpoint() {
    writer_->writeWithoutTransaction([](CorePersistence::Database& db) {
        db.checkpoint(CorePersistence::Database::CheckpointMode::truncate);
    });
}

void QueueDatabase::notify(const std::set<std::string>& changed) {
    if (changed.empty())
        return;
    std::vector<ChangeListener> listeners;
    {
        std::lock_guard lock(listenerMutex_);
        for (auto& [id, listener] : listeners_)
            listeners.push_back(listener);
    }
    for (auto& listener : listeners)
        listener(changed);
}

std::uint64_t QueueDatabase::addChangeListener(ChangeListener listener) {
    std::lock_guard lock(listenerMutex_);
    auto id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void QueueDatabase::removeChangeListener(std::uint64_t id) {
    std::lock_guard lock(listenerMutex_);
    listeners_.erase(id);
}

void QueueDatabase::setVariableLimit(int limit) {
    std::lock_guard lock(limitMutex_);
    variableLimit_ = limit;
}

std::optional<int> QueueDatabase::variableLimit() const {
    std::lock_guard lock(limitMutex_);
    return variableLimit_;
}

} // namespace MessageQueue
