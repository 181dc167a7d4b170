/*
 * Turns one set of options into open connections to a SQLite database, on disk or in memory. The
 * overloads that take only a configuration append a step running setup, and Database::open runs
 * that step on each connection it creates. File databases are served by a DatabasePool and
 * in-memory ones by a DatabaseQueue, both wrapped in a GRDBConnection that carries the connection
 * name. Coordinated opens also share a process-wide table of locks keyed by path.
 */
#include "CorePersistence/Connection/GRDBConnectionFactory.h"

#include <map>
#include <mutex>

#include <sqlite3.h>

#include "CorePersistence/CorePersistenceModule.h"
#include "CorePersistence/Database/DatabasePool.h"
#include "CorePersistence/Database/DatabaseQueue.h"

namespace CorePersistence {

namespace {
// The file coordinator's stand-in: one lock per file path for this process.
std::mutex& coordinationLock(const std::string& path) {
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    // Held only while the table is searched, so opening one file does not wait for another.
    // Entries are not removed, which keeps the returned reference valid.
    std::lock_guard lock(guard);
    auto& slot = locks[path];
    if (!slot)
        slot = std::make_unique<std::mutex>();
    return *slot;
}
} // namespace

GRDBConnectionFactory::GRDBConnectionFactory(std::string databaseFileName, std::optional<std::string> suffix)
    : options_{std::filesystem::temp_directory_path(),
               std::move(databaseFileName),
               std::move(suffix),
               "sqlite",
               false,
               std::nullopt} {}

std::string GRDBConnectionFactory::connectionName() const {
    std::string name = options_.databaseFileName;
    // File name "records" with suffix "cache" gives "records-cache". A suffix that is present but
    // empty still adds the dash.
    if (options_.databaseFileNameSuffix)
        name += "-" + *options_.databaseFileNameSuffix;
    return name;
}

std::filesystem::path GRDBConnectionFactory::databaseURL() const {
    return options_.baseUrl / (connectionName() + "." + options_.fileExtension);
}

Configuration GRDBConnectionFactory::makeConfiguration() const {
    Configuration config;
    config.foreignKeysEnabled = true;
    config.label = connectionName();
    config.maximumReaderCount = 16;
    config.busyTimeout = std::chrono::milliseconds(10000);
    config.publicStatementArguments = options_.debugRequest;
    return config;
}

void GRDBConnectionFactory::setup(Database& database, bool isInMemory) const {
    // An in-memory database has no log file, and a read-only connection must not change one.
    if (!isInMemory && !database.configuration().readonly) {
        int persist = 1;
        int rc =
            sqlite3_file_control(database.sqliteConnection(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        if (rc != SQLITE_OK)
            throw DatabaseError(rc, "could not keep the write-ahead log persistent");
        // A persistent log is never deleted, so bound what a checkpoint leaves of it.
        database.execute("PRAGMA journal_size_limit = " + std::to_string(journalSizeLimit));
    }
    // SQLite reads a negative cache_size as KiB and a positive one as pages, so 2000 becomes
    // -2000. Absent, zero or negative options keep SQLite's default.
    if (options_.cacheSizeKB && *options_.cacheSizeKB >= 1)
        database.execute("PRAGMA cache_size = " + std::to_string(-*options_.cacheSizeKB));
    if (options_.debugRequest) {
        database.traceStatements(
            [](const std::string& sql) { logger()->logMessage(Platform::LogLevel::debug, sql); });
    }
}

// Uses the configuration as given; the setup step comes from the overloads that call this one.
std::shared_ptr<GRDBConnection> GRDBConnectionFactory::open(const std::filesystem::path& at,
                                                            Configuration config) const {
    auto pool = std::make_shared<DatabasePool>(at.string(), std::move(config));
    logger()->logMessage(Platform::LogLevel::info, "Local SQLite opened at: " + at.string());
    return std::make_shared<GRDBConnection>(std::move(pool), connectionName());
}

std::shared_ptr<GRDBConnection> GRDBConnectionFactory::open(Configuration config) const {
    // The options are copied into the step because a pool may open connections after this factory
    // is gone.
    config.addPrepareDatabase(
        [options = options_](Database& db) { GRDBConnectionFactory(options).setup(db, false); });
    return open(databaseURL(), std::move(config));
}

std::shared_ptr<GRDBConnection> GRDBConnectionFactory::openCoordinated(Configuration config) const {
    config.addPrepareDatabase(
        [options = options_](Database& db) { GRDBConnectionFactory(options).setup(db, false); });
    auto url = databaseURL();
    // Held until the pool is built. A plain open does not take this lock.
    std::lock_guard lock(coordinationLock(std::filesystem::absolute(url).string()));
    return open(url, std::move(config));
}

std::shared_ptr<GRDBConnection> GRDBConnectionFactory::openInMemory(Configuration config) const {
    config.addPrepareDatabase(
        [options = options_](Database& db) { GRDBConnectionFactory(options).setup(db, true); });
    // Each plain in-memory connection is a database of its own, so a pool's readers would not see
    // the writer's data.
    auto queue = DatabaseQueue::inMemory(std::move(config));
    return std::make_shared<GRDBConnection>(std::move(queue), connectionName());
}

void GRDBConnectionFactory::deleteDatabaseFile() const {
    auto url = databaseURL();
    if (std::filesystem::exists(url))
        std::filesystem::remove(url);
}

void GRDBConnectionFactory::deleteDatabaseFiles() const {
    deleteDatabaseFileSet(databaseURL().string());
}

} // namespace CorePersistence
