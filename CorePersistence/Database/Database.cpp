/*
 * Wraps one SQLite connection: it opens and prepares the connection, runs SQL on it and tells
 * observers which tables a commit changed. SQL text goes through a cache of idle prepared
 * statements; a statement leaves the cache while in use and returns through handBack. SQLite's
 * hooks collect table names in pendingChanges_ and move them to committedChanges_ at commit, and
 * statementDidFinish passes them on once no transaction is open. The connection is opened without
 * SQLite's own mutex, so callers must not use it from two threads at once.
 */
#include "CorePersistence/Database/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <thread>
#include <unordered_map>
#include <utility>

namespace CorePersistence {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Where the first keyword of sql starts, past blanks and comments.
std::string_view firstKeyword(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size()) {
        if (isSpace(sql[i])) {
            ++i;
        } else if (sql.compare(i, 2, "--") == 0) {
            auto end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (sql.compare(i, 2, "/*") == 0) {
            auto end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    return sql.substr(i);
}

// A PRAGMA does part of its work while being prepared (setting a flag, a
// cache size) and SQLite prepares it again for every run, so keeping one
// would only push useful statements out.
bool isPragma(std::string_view sql) {
    auto keyword = firstKeyword(sql);
    // The length test keeps the comparison inside the view, which need not end in a NUL.
    return keyword.size() >= 6 && sqlite3_strnicmp(keyword.data(), "PRAGMA", 6) == 0;
}

// Comments count as further text here, so execute sends "SELECT 1; -- done" down its script path.
bool onlySeparators(const char* cursor, const char* end) {
    for (; cursor < end; ++cursor)
        if (!isSpace(*cursor) && *cursor != ';')
            return false;
    return true;
}

} // namespace

// The idle prepared statements of one connection. A statement in use is not
// in here: taking one removes it, so it can never be handed out twice.
struct Database::CachedStatement {
    std::string sql;
    // Owned by the entry but not finalized by a destructor: whoever drops an entry must finalize
    // this or pass it on.
    sqlite3_stmt* stmt;
    std::shared_ptr<const std::vector<std::string>> names;
    int namesReprepares = 0;
};

// Keeps idle statements in a list ordered by last return, with an index by exact SQL text. The two
// change together: an index key points into the string of its list entry, so the key must go
// before that string is moved or destroyed.
struct Database::StatementCache {
    using Entry = CachedStatement;

    explicit StatementCache(std::size_t capacity) : capacity(capacity) {}
    ~StatementCache() { clear(); }

    bool accepts(std::string_view sql) const { return capacity > 0 && !isPragma(sql); }

    std::optional<Entry> take(std::string_view sql) {
        auto found = index.find(sql);
        if (found == index.end())
            return std::nullopt;
        auto position = found->second;
        // Erased before the entry is moved from, because the key views the entry's string.
        index.erase(found);
        Entry entry = std::move(*position);
        entries.erase(position);
        ++reused;
        return entry;
    }

    void put(Entry entry) noexcept {
        sqlite3_stmt* stmt = entry.stmt;
        // Reset ends a run that stopped before its last row, which would otherwise hold its read
        // transaction open. It leaves bindings in place, so they are cleared separately and no old
        // argument reaches the next use.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        // Two overlapping uses of one text hold two statements, but the index has room for one, so
        // the second to return is finalized.
        if (capacity == 0 || index.count(entry.sql)) {
            sqlite3_finalize(stmt); // a nested use's copy came back first
            return;
        }
        try {
            entries.push_front(std::move(entry));
        } catch (...) {
            sqlite3_finalize(stmt);
            return;
        }
        try {
            // The key must view the string inside the list node, not the moved-from parameter.
            // List nodes keep their address as others come and go.
            index.emplace(entries.front().sql, entries.begin());
        } catch (...) {
            sqlite3_finalize(stmt);
            entries.pop_front();
            return;
        }
        // With a capacity of 64, the 65th idle statement pushes out the one at the back, which was
        // returned longest ago.
        while (entries.size() > capacity) {
            index.erase(entries.back().sql);
            sqlite3_finalize(entries.back().stmt);
            entries.pop_back();
        }
    }

    void clear() noexcept {
        index.clear();
        for (auto& entry : entries)
            sqlite3_finalize(entry.stmt);
        entries.clear();
    }

    std::size_t capacity;
    // Most recently handed back first.
    std::list<Entry> entries;
    // Keys view the sql of their entry.
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index;
    // Counts attempts to prepare, including those that fail or find only a comment.
    std::uint64_t prepared = 0;
    std::uint64_t reused = 0;
};

struct Database::FunctionBox {
    SQLFunction function;
};

// Callbacks that SQLite calls with the Database, or a function's box, as context. The update,
// commit and rollback hooks must not use the connection, so they only record names; observers are
// called later from statementDidFinish.
struct DatabaseHooks {
    static void update(void* ctx, int, const char*, const char* table, sqlite3_int64) {
        static_cast<Database*>(ctx)->pendingChanges_.insert(table);
    }
    static int commit(void* ctx) {
        auto* db = static_cast<Database*>(ctx);
        // Merged rather than assigned, since several commits may pass before observers are told.
        db->committedChanges_.insert(db->pendingChanges_.begin(), db->pendingChanges_.end());
        db->pendingChanges_.clear();
        // Zero lets the commit go on; any other value would turn it into a rollback.
        return 0;
    }
    static void rollback(void* ctx) { static_cast<Database*>(ctx)->pendingChanges_.clear(); }
    static int trace(unsigned type, void* ctx, void* p, void* x) {
        auto* db = static_cast<Database*>(ctx);
        if (type != SQLITE_TRACE_STMT || !db->trace_)
            return 0;
        auto* stmt = static_cast<sqlite3_stmt*>(p);
        std::string text;
        if (db->configuration_.publicStatementArguments) {
            // The expanded text contains the bound values. It can be null, for example when memory
            // runs out, and belongs to the caller, who frees it with sqlite3_free.
            char* expanded = sqlite3_expanded_sql(stmt);
            text = expanded ? expanded : "";
            sqlite3_free(expanded);
        } else {
            const char* sql = static_cast<const char*>(x);
            text = sql ? sql : "";
        }
        db->trace_(text);
        return 0;
    }
    // Converts SQLite's arguments to DatabaseValue, calls the stored function and converts the
    // result back. The result switch depends on the order of the storage variant: null, integer,
    // double, text, blob.
    static void callFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
        auto* box = static_cast<Database::FunctionBox*>(sqlite3_user_data(context));
        std::vector<DatabaseValue> args;
        args.reserve(argc);
        for (int i = 0; i < argc; ++i) {
            sqlite3_value* v = argv[i];
            switch (sqlite3_value_type(v)) {
            case SQLITE_INTEGER:
                args.emplace_back(DatabaseValue::Storage(std::int64_t(sqlite3_value_int64(v))));
                break;
            case SQLITE_FLOAT:
                args.emplace_back(DatabaseValue::Storage(sqlite3_value_double(v)));
                break;
            case SQLITE_TEXT:
                args.emplace_back(DatabaseValue::Storage(std::string(
                    reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v))));
                break;
            case SQLITE_BLOB: {
                auto b = static_cast<const std::uint8_t*>(sqlite3_value_blob(v));
                // SQLite returns a null pointer for a zero-length blob; the range is then empty
                // and gives empty data.
                args.emplace_back(DatabaseValue::Storage(Platform::Data(b, b + sqlite3_value_bytes(v))));
                break;
            }
            default:
                args.emplace_back();
                break;
            }
        }
        try {
            DatabaseValue result = box->function(args);
            const auto& s = result.storage();
            switch (s.index()) {
            case 0:
                sqlite3_result_null(context);
                break;
            case 1:
                sqlite3_result_int64(context, std::get<1>(s));
                break;
            case 2:
                sqlite3_result_double(context, std::get<2>(s));
                break;
            case 3: {
                const auto& t = std::get<3>(s);
                // SQLITE_TRANSIENT makes SQLite copy the bytes, because result is destroyed before
                // SQLite uses them.
                sqlite3_result_text64(context, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            case 4: {
                const auto& b = std::get<4>(s);
                sqlite3_result_blob64(context, b.data(), b.size(), SQLITE_TRANSIENT);
                break;
            }
            }
        } catch (const std::exception& e) {
            // An exception must not unwind through SQLite's C frames, so it becomes an SQL error
            // of the running statement.
            sqlite3_result_error(context, e.what(), -1);
        }
    }
};

std::unique_ptr<Database> Database::open(const std::string& path, Configuration configuration) {
    sqlite3* handle = nullptr;
    int flags = SQLITE_OPEN_NOMUTEX | (configuration.readonly ? SQLITE_OPEN_READONLY
                                                              : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // Copied before the close, as the message belongs to the handle. SQLite usually supplies a
        // handle even on failure, and that handle must be closed too.
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close_v2(handle);
        throw DatabaseError(rc, message + " (" + path + ")");
    }
    std::unique_ptr<Database> db(new Database(handle, path, std::move(configuration)));
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, static_cast<int>(db->configuration_.busyTimeout.count()));
    db->installHooks();
    // Reading the schema early turns "file is not a database" into an open error.
    db->execute("SELECT count(*) FROM sqlite_master");
    db->execute(db->configuration_.foreignKeysEnabled ? "PRAGMA foreign_keys = ON"
                                                      : "PRAGMA foreign_keys = OFF");
    // These steps run last and may use the connection fully, since hooks, busy time-out and
    // foreign keys are already set.
    for (const auto& step : db->configuration_.prepareDatabase)
        step(*db);
    return db;
}

Database::Database(sqlite3* db, std::string path, Configuration configuration)
    : db_(db), path_(std::move(path)), configuration_(std::move(configuration)),
      statementCache_(std::make_unique<StatementCache>(configuration_.statementCacheCapacity)) {}

Database::~Database() {
    // Kept statements go before the connection they belong to.
    statementCache_.reset();
    if (db_)
        sqlite3_close_v2(db_);
}

void Database::installHooks() {
    // The hooks keep this pointer, so the object must stay at one address while the connection is
    // open.
    sqlite3_update_hook(db_, &DatabaseHooks::update, this);
    sqlite3_commit_hook(db_, &DatabaseHooks::commit, this);
    sqlite3_rollback_hook(db_, &DatabaseHooks::rollback, this);
}

void Database::throwError(int code, const std::string& sql, const StatementArguments* arguments) const {
    std::string args;
    if (arguments && !arguments->empty() && configuration_.publicStatementArguments) {
        args = "[";
        for (std::size_t i = 0; i < arguments->size(); ++i)
            args += (i ? ", " : "") + (*arguments)[i].description();
        args += "]";
    }
    // Prefers the extended code when it refines the given one: 2067 (a unique violation) has the
    // low byte 19, the general constraint code. When the low bytes differ, the connection's last
    // error is from another call and the given code is used.
    int extended = sqlite3_extended_errcode(db_);
    if ((extended & 0xff) != (code & 0xff))
        extended = code;
    throw DatabaseError(extended, sqlite3_errmsg(db_), sql, args);
}

// Reports committed tables once the connection is back in autocommit mode. Commits made by a
// handler do not start a nested round; their names wait in committedChanges_ until a later
// statement finishes.
void Database::statementDidFinish() {
    if (committedChanges_.empty() || notifying_ || !sqlite3_get_autocommit(db_))
        return;
    std::set<std::string> changes;
    // Taken out before any handler runs, so names added meanwhile are not mixed into the set being
    // reported.
    changes.swap(committedChanges_);
    notifying_ = true;
    try {
        // Iterates over a copy, so a handler may add or remove observers. One removed during the
        // round can still be called in it.
        auto observers = observers_;
        for (auto& [token, handler] : observers)
            handler(changes);
    } catch (...) {
        notifying_ = false;
        throw;
    }
    notifying_ = false;
}

sqlite3_stmt* Database::prepareSingle(const std::string& sql, bool persistent) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const char* end = sql.data() + sql.size();
    // The size counts the terminating NUL, which spares SQLite a copy.
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size() + 1),
                                persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail);
    ++statementCache_->prepared;
    if (rc != SQLITE_OK)
        throwError(rc, sql);
    // Success without a statement means the text held only blanks, comments or a semicolon.
    if (!stmt)
        throw DatabaseError(SQLITE_MISUSE, "empty statement", sql);
    // A single statement only: trailing statements would be silently ignored.
    if (tail && tail < end && !onlySeparators(tail, end)) {
        sqlite3_finalize(stmt);
        throw DatabaseError(SQLITE_MISUSE, "multiple statements found; use Database::execute for scripts", sql);
    }
    return stmt;
}

void Database::handBack(Statement& statement) noexcept {
    // The Statement gives up its pointer first, so it cannot finalize or return the same handle
    // again.
    sqlite3_stmt* stmt = std::exchange(statement.stmt_, nullptr);
    if (statementCache_)
        statementCache_->put({std::move(statement.sql_), stmt, std::move(statement.names_), statement.namesReprepares_});
    else
        sqlite3_finalize(stmt);
}

Statement Database::fromCache(CachedStatement&& entry) {
    Statement statement(*this, entry.stmt, std::move(entry.sql), true);
    // The names travel with the statement, so the next use need not work them out again.
    statement.names_ = std::move(entry.names);
    statement.namesReprepares_ = entry.namesReprepares;
    return statement;
}

// Looks for an idle statement with exactly this text and prepares one on a miss. A statement in
// use is absent from the cache, so a nested call with the same SQL gets its own.
Statement Database::cachedStatement(std::string_view sql) {
    auto& cache = *statementCache_;
    if (!cache.accepts(sql))
        return Statement(*this, sql);
    if (auto hit = cache.take(sql))
        return fromCache(std::move(*hit));
    std::string text(sql);
    sqlite3_stmt* stmt = prepareSingle(text, true);
    return Statement(*this, stmt, std::move(text), true);
}

Database::StatementCacheStatistics Database::statementCacheStatistics() const {
    return {statementCache_->prepared, statementCache_->reused, statementCache_->entries.size()};
}

void Database::clearStatementCache() {
    // Affects idle statements only; those in use can still return to the cache afterwards.
    statementCache_->clear();
}

// Checks the count before running, so a call with wrong arguments changes nothing.
void Database::runSingle(Statement& statement, const StatementArguments& arguments) {
    auto count = static_cast<std::size_t>(statement.parameterCount());
    if (count > arguments.size())
        throw DatabaseError(SQLITE_MISUSE, "not enough statement arguments", statement.sql());
    if (count < arguments.size())
        throw DatabaseError(SQLITE_MISUSE, "too many statement arguments", statement.sql());
    statement.execute(arguments);
}

// Runs a single statement through the cache or a script piece by piece. Each piece is prepared
// after the previous one has run, so a script can create a table and then fill it. Pieces that ran
// before a failure are not undone here; inTransaction provides that. Empty SQL without arguments
// does nothing.
void Database::execute(std::string_view sql, const StatementArguments& arguments) {
    const bool cacheable = statementCache_->accepts(sql);
    if (cacheable) {
        if (auto hit = statementCache_->take(sql)) {
            Statement statement = fromCache(std::move(*hit));
            runSingle(statement, arguments);
            return;
        }
    }
    const char* cursor = sql.data();
    const char* end = sql.data() + sql.size();
    std::size_t used = 0;
    bool first = true;
    while (cursor < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        // The remaining length is passed because a view need not end in a NUL.
        int rc = sqlite3_prepare_v3(db_, cursor, static_cast<int>(end - cursor),
                                    first && cacheable ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail);
        ++statementCache_->prepared;
        if (rc != SQLITE_OK)
            throwError(rc, std::string(cursor, end));
        const char* next = tail ? tail : end;
        if (!stmt) {
            cursor = next;
            continue; // whitespace or comment
        }
        // Skipped blanks leave first set, so ";SELECT 1" still counts as one statement. It is
        // stored under the whole text, which is what the next caller will look up.
        if (first && onlySeparators(next, end)) {
            // One statement: kept for the next call with the same text.
            Statement statement(*this, stmt, std::string(sql), cacheable);
            runSingle(statement, arguments);
            return;
        }
        first = false;
        Statement statement(*this, stmt, std::string(cursor, next));
        cursor = next;
        int count = statement.parameterCount();
        // Arguments are dealt out in order: with pieces taking 1 and 2 parameters and three
        // arguments, the first gets argument 0, the second gets 1 and 2, and used ends at 3.
        if (used + count > arguments.size())
            throw DatabaseError(SQLITE_MISUSE, "not enough statement arguments", statement.sql());
        statement.execute(StatementArguments(arguments.begin() + used, arguments.begin() + used + count));
        used += count;
    }
    if (used != arguments.size())
        throw DatabaseError(SQLITE_MISUSE, "too many statement arguments", std::string(sql));
}

std::vector<Row> Database::fetchAll(std::string_view sql, const StatementArguments& arguments) {
    Statement statement = cachedStatement(sql);
    statement.bind(arguments);
    std::vector<Row> rows;
    while (statement.step())
        rows.push_back(statement.row());
    return rows;
}

std::optional<Row> Database::fetchOne(std::string_view sql, const StatementArguments& arguments) {
    Statement statement = cachedStatement(sql);
    statement.bind(arguments);
    if (!statement.step())
        return std::nullopt;
    Row row = statement.row();
    // Only one row was stepped, so the run may still be open. Reset ends it, and with it an
    // implicit transaction, before statementDidFinish checks for autocommit.
    statement.reset();
    statementDidFinish();
    return row;
}

void Database::forEachRow(std::string_view sql, const StatementArguments& arguments,
                          const std::function<void(const Row&)>& body) {
    // The body may run the same SQL again, since this statement is out of the cache while the loop
    // uses it.
    Statement statement = cachedStatement(sql);
    statement.bind(arguments);
    while (statement.step())
        body(statement.row());
}

std::int64_t Database::lastInsertedRowID() const {
    return sqlite3_last_insert_rowid(db_);
}
int Database::changesCount() const {
    return sqlite3_changes(db_);
}
bool Database::isInsideTransaction() const {
    return !sqlite3_get_autocommit(db_);
}

// Commits if body returns and rolls back if it throws. BEGIN stays outside the try block, because
// a failed BEGIN leaves nothing to undo. SQLite refuses a BEGIN inside a transaction; inSavepoint
// is the form that nests.
void Database::inTransaction(TransactionKind kind, const std::function<void()>& body) {
    switch (kind) {
    case TransactionKind::deferred:
        execute("BEGIN DEFERRED TRANSACTION");
        break;
    case TransactionKind::immediate:
        execute("BEGIN IMMEDIATE TRANSACTION");
        break;
    case TransactionKind::exclusive:
        execute("BEGIN EXCLUSIVE TRANSACTION");
        break;
    }
    try {
        body();
    } catch (...) {
        // Some errors, such as a full disk, can make SQLite roll back by itself. The result of the
        // rollback is ignored so that the original exception reaches the caller.
        if (isInsideTransaction())
            sqlite3_exec(db_, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
        // Names from the abandoned work must not be reported with the next commit.
        pendingChanges_.clear();
        throw;
    }
    try {
        execute("COMMIT TRANSACTION");
    } catch (...) {
        // A COMMIT that fails as busy leaves the transaction open, so it is rolled back here.
        if (isInsideTransaction())
            sqlite3_exec(db_, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
        throw;
    }
}

// Can be nested under one fixed name, since SQLite resolves a savepoint name to the most recent
// match. Outside a transaction the outermost savepoint starts one, and its release commits.
void Database::inSavepoint(const std::function<void()>& body) {
    execute("SAVEPOINT quilloSavepoint");
    try {
        body();
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK TRANSACTION TO SAVEPOINT quilloSavepoint", nullptr, nullptr, nullptr);
        // ROLLBACK TO undoes the changes but keeps the savepoint on the stack, so it must also be
        // released.
        sqlite3_exec(db_, "RELEASE SAVEPOINT quilloSavepoint", nullptr, nullptr, nullptr);
        throw;
    }
    execute("RELEASE SAVEPOINT quilloSavepoint");
}

// Views count as well, and ASCII letter case is ignored.
bool Database::tableExists(std::string_view table) {
    return fetchOne("SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND name = ? COLLATE NOCASE",
                    arguments(std::string(table)))
        .has_value();
}

// Uses the table-valued form of table_info, which lets the name be bound as an argument and the
// statement be cached, as its text starts with SELECT.
std::vector<Database::ColumnInfo> Database::columns(std::string_view table) {
    std::vector<ColumnInfo> result;
    for (const auto& row :
         fetchAll("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)",
                  arguments(std::string(table)))) {
        ColumnInfo info;
        info.name = row.get<std::string>(std::size_t(0));
        info.type = row.get<std::optional<std::string>>(std::size_t(1)).value_or("");
        info.notNull = row.get<bool>(std::size_t(2));
        info.defaultValue = row.get<std::optional<std::string>>(std::size_t(3));
        info.primaryKeyIndex = row.get<int>(std::size_t(4));
        result.push_back(std::move(info));
    }
    // SQLite returns no rows for an unknown table instead of an error, so the empty result is
    // turned into one.
    if (result.empty())
        throw DatabaseError(SQLITE_ERROR, "no such table: " + std::string(table));
    return result;
}

std::vector<std::string> Database::primaryKey(std::string_view table) {
    auto cols = columns(table);
    std::vector<std::pair<int, std::string>> pk;
    for (const auto& c : cols)
        if (c.primaryKeyIndex > 0)
            pk.emplace_back(c.primaryKeyIndex, c.name);
    // Orders by position in the key, not in the table: for columns a, b with PRIMARY KEY (b, a),
    // the pairs (2, a) and (1, b) sort to b, a.
    std::sort(pk.begin(), pk.end());
    std::vector<std::string> names;
    for (auto& p : pk)
        names.push_back(p.second);
    // Without a declared key, rowid stands for the row's identity.
    if (names.empty())
        names.push_back("rowid");
    return names;
}

// Includes the indexes SQLite creates itself for UNIQUE and PRIMARY KEY constraints.
std::vector<std::string> Database::indexNames(std::string_view table) {
    return fetchValues<std::string>(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? COLLATE NOCASE ORDER BY name",
        arguments(std::string(table)));
}

// An empty callback switches tracing off.
void Database::traceStatements(std::function<void(const std::string&)> callback) {
    trace_ = std::move(callback);
    if (trace_)
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &DatabaseHooks::trace, this);
    else
        sqlite3_trace_v2(db_, 0, nullptr, nullptr);
}

int Database::addChangeObserver(DatabaseChangeHandler handler) {
    // The counter only grows, so a removed observer's token is not given to a later one.
    int token = nextObserverToken_++;
    observers_[token] = std::move(handler);
    return token;
}

void Database::removeChangeObserver(int token) {
    observers_.erase(token);
}

void Database::createFunction(const std::string& name, int argumentCount, bool deterministic,
                              SQLFunction function) {
    auto box = std::make_unique<FunctionBox>(FunctionBox{std::move(function)});
    int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    // SQLite gets a raw pointer and no destructor, so functions_ must keep the box alive while the
    // function is registered.
    int rc = sqlite3_create_function_v2(db_, name.c_str(), argumentCount, flags, box.get(),
                                        &DatabaseHooks::callFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throwError(rc, "create function " + name);
    // When a function is replaced, the old box is freed here, after SQLite has switched to the new
    // one.
    functions_[{name, argumentCount}] = std::move(box);
}

void Database::removeFunction(const std::string& name, int argumentCount) {
    // Registering null callbacks removes the function, which must happen before its box is erased.
    sqlite3_create_function_v2(db_, name.c_str(), argumentCount, SQLITE_UTF8, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
    functions_.erase({name, argumentCount});
}

// Returns the frames in the log and how many of them have been checkpointed: {100, 60} means 40
// are still to be copied. Both are -1 when the database is not in WAL mode. A passive checkpoint
// can succeed with work left over.
std::pair<int, int> Database::checkpoint(CheckpointMode mode) {
    int m = SQLITE_CHECKPOINT_PASSIVE;
    switch (mode) {
    case CheckpointMode::passive:
        m = SQLITE_CHECKPOINT_PASSIVE;
        break;
    case CheckpointMode::full:
        m = SQLITE_CHECKPOINT_FULL;
        break;
    case CheckpointMode::restart:
        m = SQLITE_CHECKPOINT_RESTART;
        break;
    case CheckpointMode::truncate:
        m = SQLITE_CHECKPOINT_TRUNCATE;
        break;
    }
    int log = 0, done = 0;
    int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, m, &log, &done);
    if (rc != SQLITE_OK)
        throwError(rc, "wal_checkpoint");
    return {log, done};
}

void Database::backup(Database& destination) {
    sqlite3_backup* b = sqlite3_backup_init(destination.db_, "main", db_, "main");
    if (!b)
        destination.throwError(sqlite3_errcode(destination.db_), "backup");
    int rc;
    int waits = 0;
    // Copies 256 pages a step. Busy and locked results are retried after 5 ms; the count covers
    // the whole backup, so about 5 seconds of pauses are allowed before it gives up with that
    // code.
    while ((rc = sqlite3_backup_step(b, 256)) == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (rc != SQLITE_OK) {
            if (++waits > 1000)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Needed on every outcome, since it frees the backup object and ends its hold on both
    // databases.
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        throw DatabaseError(rc, sqlite3_errstr(rc), "backup");
}

// With the reset flag set, VACUUM rebuilds the database as an empty one. The flag is cleared on
// success and on failure, because a later ordinary VACUUM would otherwise erase the data too.
void Database::erase() {
    clearStatementCache();
    sqlite3_db_config(db_, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
    try {
        execute("VACUUM");
    } catch (...) {
        sqlite3_db_config(db_, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
        throw;
    }
    sqlite3_db_config(db_, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
}

// Makes a name usable where SQL accepts no bound argument. Inner quotes are doubled, so a"b
// becomes "a""b".
std::string quoteIdentifier(std::string_view identifier) {
    std::string out = "\"";
    for (char c : identifier) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace CorePersistence
