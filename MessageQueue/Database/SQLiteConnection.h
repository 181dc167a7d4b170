#pragma once
// A small connection layer over the SQLite C API for the message database:
// one writer connection, a few reader connections on WAL snapshots, one
// transaction per call. Kept tiny so the shared record layer can replace it.
#include <atomic>
#include <condition_variable>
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
#include <variant>
#include <vector>
#include "Platform/Foundation/QuilloError.h"

struct sqlite3;
struct sqlite3_stmt;

namespace CorePersistence {
class DatabaseWriter;
}

namespace MessageQueue {

using SQLValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using SQLArguments = std::vector<SQLValue>;

inline SQLValue sqlValue(const std::optional<std::string>& text) {
    if (text) return *text;
    return nullptr;
}

// An error reported by SQLite: its message and (extended) result code.
class DatabaseError : public Platform::QuilloError {
public:
    DatabaseError(int code, const std::string& message, const std::string& sql = {});
    int resultCode() const { return code_; }

private:
    int code_;
};

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const SQLValue& value);
    void bindAll(const SQLArguments& values);
    // Steps once; true when a row is available.
    bool step();
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int columnType(int column) const;
    std::int64_t int64(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    int columnIndex(std::string_view name) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string sql_;
};

class Connection {
public:
    struct Borrow {};
    Connection(const std::filesystem::path& path, bool readOnly);
    // Uses a connection owned elsewhere; statements prepared here end with this object.
    Connection(sqlite3* handle, Borrow);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void execute(std::string_view sql);
    void execute(std::string_view sql, const SQLArguments& arguments);
    // A prepared statement kept for the life of the connection; reset on every use.
    Statement& cached(const std::string& sql);
    std::int64_t changes() const;
    // The limit on bound parameters per statement.
    int variableLimit() const;
    void setVariableLimit(int limit);
    sqlite3* handle() const { return db_; }

    // Tables written since the last call (filled by an update hook).
    std::set<std::string> takeChangedTables();

private:
    sqlite3* db_ = nullptr;
    bool owned_ = true;
    std::map<std::string, std::unique_ptr<Statement>> cache_;
    std::set<std::string> changedTables_;
};

struct DatabasePoolOptions {
    int maximumReaderCount = 16;
    int busyTimeoutMilliseconds = 10000;
    std::optional<int> cacheSizeKB;
    std::string label;
};

// One writer, concurrent readers. Every call is one transaction.
class DatabasePool {
public:
    using ChangeListener = std::function<void(const std::set<std::string>& tables)>;

    static std::shared_ptr<DatabasePool> open(const std::filesystem::path& path, DatabasePoolOptions options = {});
    // Runs every transaction through the shared record layer's pool instead.
    static std::shared_ptr<DatabasePool> wrap(std::shared_ptr<CorePersistence::DatabaseWriter> writer);
    ~DatabasePool();

    const std::filesystem::path& path() const { return path_; }
    const DatabasePoolOptions& options() const { return options_; }

    // Runs body in one IMMEDIATE write transaction; commits when it returns,
    // rolls back when it throws.
    template <typename Body>
    auto write(Body&& body) -> decltype(body(std::declval<Connection&>())) {
        using R = decltype(body(std::declval<Connection&>()));
        if (external_) {
            if constexpr (std::is_void_v<R>) {
                externalWrite([&](Connection& c) { body(c); });
                return;
            } else {
                std::optional<R> result;
                externalWrite([&](Connection& c) { result.emplace(body(c)); });
                return std::move(*result);
            }
        }
        std::set<std::string> changed;
        if constexpr (std::is_void_v<R>) {
            {
                std::unique_lock lock(writerMutex_);
                beginWrite();
                try {
                    body(*writer_);
                } catch (...) {
                    rollbackWrite();
                    throw;
                }
                changed = commitWrite();
            }
            notify(changed);
        } else {
            std::optional<R> result;
            {
                std::unique_lock lock(writerMutex_);
                beginWrite();
                try {
                    result.emplace(body(*writer_));
                } catch (...) {
                    rollbackWrite();
                    throw;
                }
                changed = commitWrite();
            }
            notify(changed);
            return std::move(*result);
        }
    }

    // Runs body in one read transaction on a reader connection.
    template <typename Body>
    auto read(Body&& body) -> decltype(body(std::declval<Connection&>())) {
        using R = decltype(body(std::declval<Connection&>()));
        if (external_) {
            if constexpr (std::is_void_v<R>) {
                externalRead([&](Connection& c) { body(c); });
                return;
            } else {
                std::optional<R> result;
                externalRead([&](Connection& c) { result.emplace(body(c)); });
                return std::move(*result);
            }
        }
        auto lease = acquireReader();
        struct Return {
            DatabasePool* pool;
            Connection* connection;
            ~Return() { pool->releaseReader(connection); }
        } giveBack{this, lease};
        lease->execute("BEGIN DEFERRED");
        try {
            if constexpr (std::is_void_v<decltype(body(*lease))>) {
                body(*lease);
                lease->execute("COMMIT");
            } else {
                auto result = body(*lease);
                lease->execute("COMMIT");
                return result;
            }
        } catch (...) {
            try {
                lease->execute("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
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
    DatabasePool(std::filesystem::path path, DatabasePoolOptions options);
    void externalWrite(const std::function<void(Connection&)>& body);
    void externalRead(const std::function<void(Connection&)>& body);
    void configure(Connection& connection, bool writer);
    void beginWrite();
    void rollbackWrite();
    std::set<std::string> commitWrite();
    void notify(const std::set<std::string>& changed);
    Connection* acquireReader();
    void releaseReader(Connection* connection);

    std::filesystem::path path_;
    DatabasePoolOptions options_;
    std::mutex writerMutex_;
    std::unique_ptr<Connection> writer_;

    std::mutex readerMutex_;
    std::condition_variable readerAvailable_;
    std::vector<std::unique_ptr<Connection>> readers_;
    std::vector<Connection*> idleReaders_;
    std::optional<int> variableLimit_;

    std::atomic<std::uint64_t> writes_{0};
    std::shared_ptr<CorePersistence::DatabaseWriter> external_;
    std::optional<int> externalObserver_;
    std::mutex listenerMutex_;
    std::map<std::uint64_t, ChangeListener> listeners_;
    std::uint64_t nextListener_ = 1;
};

} // namespace MessageQueue
