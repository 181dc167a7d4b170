#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorePersistence/Database/Configuration.h"
#include "CorePersistence/Database/DatabaseValue.h"
#include "CorePersistence/Database/Row.h"
#include "CorePersistence/Database/Statement.h"

struct sqlite3;

namespace CorePersistence {

enum class TransactionKind { deferred, immediate, exclusive };

// A set of tables changed by one committed transaction.
using DatabaseChangeHandler = std::function<void(const std::set<std::string>& changedTables)>;

// One SQLite connection (RAII over sqlite3*). Not thread-safe by itself: the
// DatabaseQueue and DatabasePool that own connections serialise their use.
// All values go through bound parameters; never format values into SQL.
//
// Each connection keeps a cache of prepared statements keyed by their SQL
// text (configuration.statementCacheCapacity, least recently used dropped
// first), which execute and the fetch calls draw from. It belongs to the
// connection and follows its rule: one thread at a time, no locking. A
// statement is out of the cache while in use, so a nested or re-entrant use
// of the same SQL gets a fresh one. PRAGMAs are never cached (SQLite prepares
// them anew for each run), nor are scripts of several statements.
class Database {
public:
    // Opens (and creates unless read-only) the file at path, or an in-memory
    // database for ":memory:". Applies the configuration's pragmas and
    // preparation steps; throws DatabaseError.
    static std::unique_ptr<Database> open(const std::string& path, Configuration configuration);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* sqliteConnection() const { return db_; }
    const Configuration& configuration() const { return configuration_; }
    const std::string& path() const { return path_; }
    bool isInMemory() const { return path_ == ":memory:" || path_.empty(); }

    // Runs one statement or a script of several; positional arguments are
    // consumed by the statements in order and must all be used.
    void execute(std::string_view sql, const StatementArguments& arguments = {});
    std::vector<Row> fetchAll(std::string_view sql, const StatementArguments& arguments = {});
    std::optional<Row> fetchOne(std::string_view sql, const StatementArguments& arguments = {});
    // The first column of the first row; empty when there is no row or it is NULL.
    template <typename T>
    std::optional<T> fetchValue(std::string_view sql, const StatementArguments& arguments = {}) {
        auto row = fetchOne(sql, arguments);
        if (!row || row->count() == 0 || row->value(std::size_t(0)).isNull())
            return std::nullopt;
        return row->get<T>(std::size_t(0));
    }
    // The first column of every row (NULLs skipped).
    template <typename T>
    std::vector<T> fetchValues(std::string_view sql, const StatementArguments& arguments = {}) {
        std::vector<T> out;
        for (const auto& row : fetchAll(sql, arguments))
            if (row.count() && !row.value(std::size_t(0)).isNull())
                out.push_back(row.get<T>(std::size_t(0)));
        return out;
    }
    // Calls body for every row without collecting them.
    void forEachRow(std::string_view sql, const StatementArguments& arguments,
                    const std::function<void(const Row&)>& body);

    // A statement for sql (one statement), from the cache when an idle one is
    // there, else newly prepared; it goes back to the cache when destroyed.
    // It must be destroyed before this connection.
    Statement cachedStatement(std::string_view sql);
    struct StatementCacheStatistics {
        std::uint64_t prepared = 0; // statements compiled on this connection, cached or not
        std::uint64_t reused = 0;   // uses served by a cached statement
        std::size_t cached = 0;     // idle statements held now
    };
    StatementCacheStatistics statementCacheStatistics() const;
    // Finalizes every idle cached statement.
    void clearStatementCache();

    std::int64_t lastInsertedRowID() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changesCount() const;
    bool isInsideTransaction() const;

    // Runs body inside BEGIN ... COMMIT; rolls back and rethrows on exception.
    void inTransaction(TransactionKind kind, const std::function<void()>& body);
    // Runs body inside a savepoint (nests inside a transaction).
    void inSavepoint(const std::function<void()>& body);

    // Schema introspection.
    bool tableExists(std::string_view table);
    struct ColumnInfo {
        std::string name;
        std::string type;
        bool notNull = false;
        std::optional<std::string> defaultValue;
        int primaryKeyIndex = 0; // 1-based position in the primary key, 0 when not part of it
    };
    // Throws DatabaseError when the table does not exist.
    std::vector<ColumnInfo> columns(std::string_view table);
    std::vector<std::string> primaryKey(std::string_view table);
    std::vector<std::string> indexNames(std::string_view table);

    // Statement tracing: called with each executed statement's SQL (expanded
    // with its arguments only when publicStatementArguments is set).
    void traceStatements(std::function<void(const std::string&)> callback);

    // Change observation through SQLite's update/commit/rollback hooks: the
    // handler is called on this connection's thread after each commit that
    // changed rows, with the changed table names. Handlers must not write.
    int addChangeObserver(DatabaseChangeHandler handler);
    void removeChangeObserver(int token);

    // Registers a scalar SQL function (deterministic when said so); replaces
    // one of the same name and arity.
    using SQLFunction = std::function<DatabaseValue(const std::vector<DatabaseValue>&)>;
    void createFunction(const std::string& name, int argumentCount, bool deterministic, SQLFunction function);
    void removeFunction(const std::string& name, int argumentCount);

    // "PRAGMA wal_checkpoint(mode)": returns (frames in the log, frames checkpointed).
    enum class CheckpointMode { passive, full, restart, truncate };
    std::pair<int, int> checkpoint(CheckpointMode mode);

    // Copies this whole database into destination with SQLite's online backup API.
    void backup(Database& destination);

    // Drops every table, index, view and trigger (and the rows with them).
    void erase();

    // Internal: called by Statement to keep errors and observation in one place.
    [[noreturn]] void throwError(int code, const std::string& sql,
                                 const StatementArguments* arguments = nullptr) const;
    void statementDidFinish();

private:
    friend class Statement;
    struct StatementCache;
    struct CachedStatement;
    Database(sqlite3* db, std::string path, Configuration configuration);
    void installHooks();
    // Prepares exactly one statement (throws for none or several); counted.
    sqlite3_stmt* prepareSingle(const std::string& sql, bool persistent);
    // Takes a cached statement back (its handle, text and column names), or
    // finalizes it when the cache has no room or already has one for the text.
    void handBack(Statement& statement) noexcept;
    void runSingle(Statement& statement, const StatementArguments& arguments);
    Statement fromCache(CachedStatement&& entry);

    sqlite3* db_ = nullptr;
    std::string path_;
    Configuration configuration_;
    std::function<void(const std::string&)> trace_;

    std::map<int, DatabaseChangeHandler> observers_;
    int nextObserverToken_ = 1;
    std::set<std::string> pendingChanges_;
    std::set<std::string> committedChanges_;
    bool notifying_ = false;

    struct FunctionBox;
    std::map<std::pair<std::string, int>, std::unique_ptr<FunctionBox>> functions_;

    std::unique_ptr<StatementCache> statementCache_;

    friend struct DatabaseHooks;
};

// Quotes an SQL identifier ("name" with inner quotes doubled). Use only for
// identifiers the code itself owns or has checked against a fixed list.
std::string quoteIdentifier(std::string_view identifier);

} // namespace CorePersistence
