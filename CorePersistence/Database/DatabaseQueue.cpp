/*
 * Sends reads and writes through run, which holds one mutex around the connection for the whole of
 * body, so threads take turns. owner_ names the thread inside, so that a nested access throws
 * instead of locking the mutex twice.
 */
#include "CorePersistence/Database/DatabaseQueue.h"

#include <sqlite3.h>

namespace CorePersistence {

DatabaseQueue::DatabaseQueue(const std::string& path, Configuration configuration)
    : path_(path), configuration_(std::move(configuration)) {
    db_ = Database::open(path_, configuration_);
}

std::shared_ptr<DatabaseQueue> DatabaseQueue::inMemory(Configuration configuration) {
    return std::make_shared<DatabaseQueue>(":memory:", std::move(configuration));
}

DatabaseQueue::~DatabaseQueue() {
    close();
}

void DatabaseQueue::close() {
    if (owner_.load() == std::this_thread::get_id())
        throw DatabaseError(SQLITE_MISUSE, "Database cannot be closed from inside one of its own accesses");
    // Waits for an access running on another thread; later ones find no connection and throw.
    std::lock_guard lock(mutex_);
    closed_ = true;
    db_.reset();
}

void DatabaseQueue::run(const std::function<void(Database&)>& body) {
    if (owner_.load() == std::this_thread::get_id())
        throw DatabaseError(SQLITE_MISUSE,
                            "Database accesses are not reentrant (" + configuration_.label + ")");
    std::lock_guard lock(mutex_);
    if (!db_)
        throw DatabaseError(SQLITE_MISUSE, "Connection is closed (" + configuration_.label + ")");
    owner_ = std::this_thread::get_id();
    try {
        body(*db_);
    } catch (...) {
        // Without this reset, the thread's next access would be refused as reentrant.
        owner_ = std::thread::id();
        throw;
    }
    owner_ = std::thread::id();
}

void DatabaseQueue::readBody(const std::function<void(Database&)>& body) {
    // The transaction gives all statements of one read the same view of the data, even if another
    // process writes.
    run([&](Database& db) { db.inTransaction(TransactionKind::deferred, [&] { body(db); }); });
}

void DatabaseQueue::writeWithoutTransactionBody(const std::function<void(Database&)>& body) {
    run(body);
}

} // namespace CorePersistence
