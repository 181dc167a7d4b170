#pragma once
// The queue's view of the shared record layer: one record-layer connection
// inside one transaction, with the statements the queue reuses while that
// transaction lasts, and the pool wrapper that runs every queue operation as
// one record-layer transaction and tells listeners the tables it changed.
#include "CorePersistence/RecordLayer.h"
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace MessageQueue {

using SQLValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using SQLArguments = std::vector<SQLValue>;

inline SQLValue sqlValue(const std::optional<std::string>& text) {
    if (text)
        return *text;
    return nullptr;
}

CorePersistence::DatabaseValue databaseValue(const SQLValue& value);
CorePersistence::StatementArguments databaseArguments(const SQLArguments& values);

using DatabaseError = CorePersistence::DatabaseError;

// A record-layer statement read column by column.
class Statement {
public:
    enum class ColumnType { null, integer, real, text, blob };

    Statement(CorePersistence::Database& db, std::string_view sql) : statement_(db, sql) {}

    void bind(int index, const SQLValue& value) { statement_.bind(index, databaseValue(value)); }
    void bindAll(const SQLArguments& values);
    // Steps once; true when a row is available.
    bool step();
    void reset() { statement_.reset(); }

    int columnCount() const { return statement_.columnCount(); }
    bool isNull(int column) const { return columnType(column) == ColumnType::null; }
    ColumnType columnType(int column) const;
    // Integers as stored; NULL reads 0, real numbers are truncated.
    std::int64_t int64(int column) const;
    // Text as stored; NULL reads "", numbers their decimal text.
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    int columnIndex(std::string_view name) const;

private:
    const CorePersistence::DatabaseValue& value(int column) const;

    CorePersistence::Statement statement_;
    // The current row, read once per step.
    mutable std::vector<CorePersistence::DatabaseValue> row_;
    mutable bool rowRead_ = false;
};

using StatementCache = std::map<std::string, std::unique_ptr<Statement>>;

// One record-layer connection for the length of one queue transaction.
class Connection {
public:
    // With `cache`, prepared statements outlive this object (they are reset when it ends).
    explicit Connection(CorePersistence::Database& db, std::optional<int> variableLimit = std::nullopt,
                        StatementCache* cache = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void execute(std::string_view sql) { db_.execute(sql); }
    void execute(std::string_view sql, const SQLArguments& arguments) {
        db_.execute(sql, databaseArguments(arguments));
    }
    // A prepared statement, reset on every use.
    Statement& cached(const std::string& sql);
    std::int64_t changes() const { return db_.changesCount(); }
    // The limit on bound parameters per statement.
    int variableLimit() const;
    // The record-layer connection, to prepare statements on.
    CorePersistence::Database& handle() const { return db_; }

private:
    CorePersistence::Database& db_;
    StatementCache ownCache_;
    StatementCache* cache_;
};

// The queue's transactions on a record-layer database (a DatabasePool or a
// DatabaseQueue). Every call is one transaction.
class QueueDatabase {
public:
    using ChangeListener = std::function<void(const std::set<std::string>& tables)>;

    explicit QueueDatabase(std::shared_ptr<CorePersistence::DatabaseWriter> writer);
    ~QueueDatabase();
    QueueDatabase(const QueueDatabase&) = delete;
    QueueDatabase& operator=(const QueueDatabase&) = delete;

    std::filesystem::path path() const { return writer_->path(); }
    CorePersistence::DatabaseWriter& writer() const { return *writer_; }

    // Runs body in one IMMEDIATE write transaction; commits when it returns,
    // rolls back when it throws.
    template <typename Body> auto write(Body&& body) -> decltype(body(std::declval<Connection&>())) {
        return run(&QueueDatabase::runWrite, body);
    }

    // Runs body in one read transaction on a reader connection.
    template <typename Body> auto read(Body&& body) -> decltype(body(std::declval<Connection&>())) {
        return run(&QueueDatabase::runRead, body);
    }

    // Told the tables changed by every committed write transaction, after the commit.
    std::uint64_t addChangeListener(ChangeListener listener);
    void removeChangeListener(std::uint64_t id);

    // TRUNCATE checkpoint on the writer connection; throws DatabaseError when busy.
    void truncateCheckpoint();

    // Number of write transactions run so far.
    std::uint64_t writeTransactionCount() const { return writes_.load(); }

    // Applies a bound-parameter limit to every connection (tests use it to force chunking).
    void setVariableLimit(int limit);

private:
    using Runner = void (QueueDatabase::*)(const std::function<void(Connection&)>&);
    // Runs body through runner and hands back its result.
    template <typename Body>
    auto run(Runner runner, Body& body) -> decltype(body(std::declval<Connection&>())) {
        using R = decltype(body(std::declval<Connection&>()));
        if constexpr (std::is_void_v<R>) {
            (this->*runner)([&](Connection& c) { body(c); });
        } else {
            std::optional<R> result;
            (this->*runner)([&](Connection& c) { result.emplace(body(c)); });
            return std::move(*result);
        }
    }
    void runWrite(const std::function<void(Connection&)>& body);
    void runRead(const std::function<void(Connection&)>& body);
    std::optional<int> variableLimit() const;
    void notify(const std::set<std::string>& changed);

    std::shared_ptr<CorePersistence::DatabaseWriter> writer_;
    // The writer connection's statements, kept across write transactions
    // (writes are serialised); dropped when the writer connection changes.
    StatementCache writerStatements_;
    const CorePersistence::Database* writerStatementsOwner_ = nullptr;
    std::atomic<std::uint64_t> writes_{0};
    std::mutex observerMutex_;
    std::optional<int> observer_;
    mutable std::mutex limitMutex_;
    std::optional<int> variableLimit_;
    std::mutex listenerMutex_;
    std::map<std::uint64_t, ChangeListener> listeners_;
    std::uint64_t nextListener_ = 1;
};

} // namespace MessageQueue
