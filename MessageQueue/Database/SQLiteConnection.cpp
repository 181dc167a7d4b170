#include "MessageQueue/Database/SQLiteConnection.h"

#include <sqlite3.h>
#include "CorePersistence/Database/DatabaseWriter.h"
#include <utility>

namespace MessageQueue {

DatabaseError::DatabaseError(int code, const std::string& message, const std::string& sql)
    : QuilloError("SQLite error " + std::to_string(code) + ": " + message + (sql.empty() ? "" : " - while executing `" + sql + "`")),
      code_(code) {}

namespace {
[[noreturn]] void fail(sqlite3* db, int rc, const std::string& sql = {}) {
    throw DatabaseError(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), sql);
}
} // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db), sql_(sql) {
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        fail(db, rc, sql_);
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind(int index, const SQLValue& value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(value)) {
        rc = sqlite3_bind_null(stmt_, index);
    } else if (auto i = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(stmt_, index, *i);
    } else if (auto d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(stmt_, index, *d);
    } else {
        const auto& s = std::get<std::string>(value);
        rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) fail(db_, rc, sql_);
}

void Statement::bindAll(const SQLArguments& values) {
    for (std::size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i + 1), values[i]);
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, rc, sql_);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }
bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int Statement::columnType(int column) const { return sqlite3_column_type(stmt_, column); }
std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!p) return {};
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

int Statement::columnIndex(std::string_view name) const {
    for (int i = 0; i < columnCount(); ++i) {
        if (name == sqlite3_column_name(stmt_, i)) return i;
    }
    return -1;
}

namespace {
void updateHook(void* context, int, const char*, const char* table, sqlite3_int64) {
    static_cast<std::set<std::string>*>(context)->insert(table);
}
} // namespace

Connection::Connection(const std::filesystem::path& path, bool readOnly) {
    int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    flags |= SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError(rc, message + " (" + path.string() + ")");
    }
    sqlite3_extended_result_codes(db_, 1);
    if (!readOnly) sqlite3_update_hook(db_, &updateHook, &changedTables_);
}

Connection::Connection(sqlite3* handle, Borrow) : db_(handle), owned_(false) {}

Connection::~Connection() {
    cache_.clear();
    if (owned_) sqlite3_close(db_);
}

void Connection::execute(std::string_view sql) {
    std::string text(sql);
    char* error = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw DatabaseError(rc, message, text);
    }
}

void Connection::execute(std::string_view sql, const SQLArguments& arguments) {
    Statement statement(db_, sql);
    statement.bindAll(arguments);
    while (statement.step()) {
    }
}

Statement& Connection::cached(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) it = cache_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
    it->second->reset();
    return *it->second;
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
int Connection::variableLimit() const { return sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1); }
void Connection::setVariableLimit(int limit) { sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, limit); }

std::set<std::string> Connection::takeChangedTables() { return std::exchange(changedTables_, {}); }

DatabasePool::DatabasePool(std::filesystem::path path, DatabasePoolOptions options)
    : path_(std::move(path)), options_(std::move(options)) {}

DatabasePool::~DatabasePool() {
    if (external_ && externalObserver_) {
        try {
            int token = *externalObserver_;
            external_->writeWithoutTransaction([token](CorePersistence::Database& db) { db.removeChangeObserver(token); });
        } catch (...) {
        }
    }
}

std::shared_ptr<DatabasePool> DatabasePool::wrap(std::shared_ptr<CorePersistence::DatabaseWriter> writer) {
    std::shared_ptr<DatabasePool> pool(new DatabasePool(writer->path(), DatabasePoolOptions{}));
    pool->external_ = std::move(writer);
    return pool;
}

void DatabasePool::externalWrite(const std::function<void(Connection&)>& body) {
    ++writes_;
    external_->write([&](CorePersistence::Database& db) {
        std::lock_guard lock(writerMutex_);
        if (!externalObserver_)
            externalObserver_ = db.addChangeObserver([this](const std::set<std::string>& tables) { notify(tables); });
        Connection connection(db.sqliteConnection(), Connection::Borrow{});
        if (variableLimit_) connection.setVariableLimit(*variableLimit_);
        body(connection);
    });
}

void DatabasePool::truncateCheckpoint() {
    if (external_) {
        external_->writeWithoutTransaction([](CorePersistence::Database& db) {
            int rc = sqlite3_wal_checkpoint_v2(db.sqliteConnection(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
            if (rc != SQLITE_OK) throw DatabaseError(rc, sqlite3_errmsg(db.sqliteConnection()));
        });
        return;
    }
    std::lock_guard lock(writerMutex_);
    int rc = sqlite3_wal_checkpoint_v2(writer_->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc != SQLITE_OK) throw DatabaseError(rc, sqlite3_errmsg(writer_->handle()));
}

void DatabasePool::externalRead(const std::function<void(Connection&)>& body) {
    external_->read([&](CorePersistence::Database& db) {
        Connection connection(db.sqliteConnection(), Connection::Borrow{});
        if (variableLimit_) connection.setVariableLimit(*variableLimit_);
        body(connection);
    });
}

std::shared_ptr<DatabasePool> DatabasePool::open(const std::filesystem::path& path, DatabasePoolOptions options) {
    std::shared_ptr<DatabasePool> pool(new DatabasePool(path, std::move(options)));
    pool->writer_ = std::make_unique<Connection>(path, false);
    pool->configure(*pool->writer_, true);
    return pool;
}

void DatabasePool::configure(Connection& connection, bool writer) {
    sqlite3_busy_timeout(connection.handle(), options_.busyTimeoutMilliseconds);
    if (writer) {
        connection.execute("PRAGMA journal_mode = WAL");
        // As the shared record layer does: in WAL mode a crash loses no committed data.
        connection.execute("PRAGMA synchronous = NORMAL");
        // Keep the -wal file after the last connection closes.
        int persist = 1;
        sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        if (options_.cacheSizeKB && *options_.cacheSizeKB >= 1)
            connection.execute("PRAGMA cache_size = -" + std::to_string(*options_.cacheSizeKB));
    }
    connection.execute("PRAGMA foreign_keys = ON");
    if (variableLimit_) connection.setVariableLimit(*variableLimit_);
}

void DatabasePool::beginWrite() {
    ++writes_;
    writer_->takeChangedTables();
    writer_->execute("BEGIN IMMEDIATE");
}

void DatabasePool::rollbackWrite() {
    try {
        writer_->execute("ROLLBACK");
    } catch (...) {
    }
    writer_->takeChangedTables();
}

std::set<std::string> DatabasePool::commitWrite() {
    writer_->execute("COMMIT");
    return writer_->takeChangedTables();
}

void DatabasePool::notify(const std::set<std::string>& changed) {
    if (changed.empty()) return;
    std::vector<ChangeListener> listeners;
    {
        std::lock_guard lock(listenerMutex_);
        for (auto& [id, listener] : listeners_) listeners.push_back(listener);
    }
    for (auto& listener : listeners) listener(changed);
}

Connection* DatabasePool::acquireReader() {
    std::unique_lock lock(readerMutex_);
    for (;;) {
        if (!idleReaders_.empty()) {
            auto c = idleReaders_.back();
            idleReaders_.pop_back();
            return c;
        }
        if (static_cast<int>(readers_.size()) < std::max(1, options_.maximumReaderCount)) {
            auto connection = std::make_unique<Connection>(path_, true);
            configure(*connection, false);
            readers_.push_back(std::move(connection));
            return readers_.back().get();
        }
        readerAvailable_.wait(lock);
    }
}

void DatabasePool::releaseReader(Connection* connection) {
    {
        std::lock_guard lock(readerMutex_);
        idleReaders_.push_back(connection);
    }
    readerAvailable_.notify_one();
}

std::uint64_t DatabasePool::addChangeListener(ChangeListener listener) {
    std::lock_guard lock(listenerMutex_);
    auto id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void DatabasePool::removeChangeListener(std::uint64_t id) {
    std::lock_guard lock(listenerMutex_);
    listeners_.erase(id);
}

void DatabasePool::setVariableLimit(int limit) {
    if (external_) {
        std::lock_guard lock(readerMutex_);
        variableLimit_ = limit;
        return;
    }
    {
        std::lock_guard lock(writerMutex_);
        writer_->setVariableLimit(limit);
    }
    std::lock_guard lock(readerMutex_);
    variableLimit_ = limit;
    for (auto& r : readers_) r->setVariableLimit(limit);
}

} // namespace MessageQueue
