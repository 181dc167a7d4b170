/*
 * Runs writes one at a time on a single connection and reads on a bounded set of connections that
 * are opened when needed and then reused. A read holds barrier_ shared until it ends, so barrier
 * writes and close wait for running reads while plain writes do not. Where several locks are held,
 * the order is writerMutex_, barrier_, readersMutex_; keep to it, or two threads can deadlock.
 * writerOwner_ names the thread inside a write, which lets a nested write throw rather than lock
 * its own mutex again.
 */
#include "CorePersistence/Database/DatabasePool.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

namespace CorePersistence {

namespace fs = std::filesystem;

namespace {
// A missing or empty file passes without a check. Otherwise acceptExistingFile sees the database
// through a read-only connection, and an exception from it leaves the pool's constructor before
// permissions change or the writer is opened.
void checkExistingFile(const std::string& path, const Configuration& configuration) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec || size == 0)
        return;
    Configuration readOnly;
    readOnly.readonly = true;
    readOnly.label = configuration.label;
    readOnly.busyTimeout = configuration.busyTimeout;
    std::unique_ptr<Database> db;
    try {
        db = Database::open(path, readOnly);
    } catch (const DatabaseError& e) {
        // A writer stopped mid-transaction left a hot journal that only a
        // writable connection rolls back; that brings back the last committed
        // state and nothing else.
        if (e.extendedResultCode() != SQLITE_READONLY_ROLLBACK)
            throw;
        Configuration writable = readOnly;
        writable.readonly = false;
        // The writable connection is closed at once, so the acceptance check still runs on a
        // read-only one.
        Database::open(path, writable).reset();
        db = Database::open(path, readOnly);
    }
    configuration.acceptExistingFile(*db);
}

// SQLite gives the log companions the database file's mode, so a private
// file keeps them private as well.
void makePrivate(const std::string& path) {
    // The file is created before SQLite opens it, so its permissions are already narrowed when
    // data arrives. Append mode leaves the content of a file that appeared in the meantime intact.
    std::error_code ec;
    if (!fs::exists(path, ec))
        std::ofstream(path, std::ios::binary | std::ios::app);
    // The empty suffix stands for the database file itself.
    for (const char* companion : {"", "-wal", "-shm"}) {
        fs::path file = path + companion;
        if (!fs::exists(file, ec))
            continue;
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
        if (ec)
            throw DatabaseError(SQLITE_CANTOPEN,
                                "could not make " + file.string() + " private: " + ec.message());
    }
}

// Must be created after writerMutex_ is taken, so that it is destroyed first and clears the owner
// while the mutex is still held. It clears the owner on exceptions too; a default id matches no
// running thread.
struct OwnerGuard {
    std::atomic<std::thread::id>& owner;
    explicit OwnerGuard(std::atomic<std::thread::id>& o) : owner(o) { owner = std::this_thread::get_id(); }
    ~OwnerGuard() { owner = std::thread::id(); }
};
} // namespace

DatabasePool::DatabasePool(const std::string& path, Configuration configuration)
    : path_(path), configuration_(std::move(configuration)) {
    if (configuration_.maximumReaderCount < 1)
        configuration_.maximumReaderCount = 1;
    // Readers share the settings but cannot write, and they skip the acceptance check, which runs
    // once for the whole pool.
    readerConfiguration_ = configuration_;
    readerConfiguration_.readonly = true;
    readerConfiguration_.acceptExistingFile = nullptr;
    if (!configuration_.readonly && configuration_.acceptExistingFile)
        checkExistingFile(path_, configuration_);
    if (!configuration_.readonly && configuration_.privateFiles)
        makePrivate(path_);
    writer_ = Database::open(path_, configuration_);
    if (!configuration_.readonly) {
        auto mode = writer_->fetchValue<std::string>("PRAGMA journal_mode = WAL");
        if (!mode || (*mode != "wal" && *mode != "WAL"))
            throw DatabaseError(SQLITE_ERROR, "could not activate WAL mode at path: " + path_ +
                                                  " (journal mode " + mode.value_or("?") + ")");
        // WAL keeps consistency with NORMAL; FULL only adds durability of the last commit.
        writer_->execute("PRAGMA synchronous = NORMAL");
    }
}

DatabasePool::~DatabasePool() {
    try {
        close();
    } catch (...) {
        // A destructor must not throw; whoever needed the close to succeed called close() first.
    }
}

void DatabasePool::close() {
    if (writerOwner_.load() == std::this_thread::get_id())
        throw DatabaseError(SQLITE_MISUSE, "Database cannot be closed from inside one of its own accesses");
    std::lock_guard writerLock(writerMutex_);
    // Waits for running reads to give their connections back, so the idle list then holds the open
    // readers.
    std::unique_lock barrierLock(barrier_);
    std::lock_guard readersLock(readersMutex_);
    closed_ = true;
    // Readers go before the writer, because SQLite normally checkpoints and removes the log when
    // the last connection closes, which a read-only one cannot do.
    idleReaders_.clear();
    writer_.reset();
    readerAvailable_.notify_all();
}

void DatabasePool::writeWithoutTransactionBody(const std::function<void(Database&)>& body) {
    // This test has to come before the lock: locking a std::mutex that the same thread already
    // holds is undefined behaviour.
    if (writerOwner_.load() == std::this_thread::get_id())
        throw DatabaseError(SQLITE_MISUSE,
                            "Database writes are not reentrant (" + configuration_.label + ")");
    std::lock_guard lock(writerMutex_);
    if (!writer_)
        throw DatabaseError(SQLITE_MISUSE, "Connection is closed (" + configuration_.label + ")");
    OwnerGuard guard(writerOwner_);
    body(*writer_);
}

void DatabasePool::barrierWriteBody(const std::function<void(Database&)>& body) {
    if (writerOwner_.load() == std::this_thread::get_id())
        throw DatabaseError(SQLITE_MISUSE,
                            "Database writes are not reentrant (" + configuration_.label + ")");
    std::lock_guard lock(writerMutex_);
    // Taken exclusively, this waits until running reads have finished and holds back new ones
    // until body returns.
    std::unique_lock barrierLock(barrier_);
    if (!writer_)
        throw DatabaseError(SQLITE_MISUSE, "Connection is closed (" + configuration_.label + ")");
    OwnerGuard guard(writerOwner_);
    body(*writer_);
}

// Hands out an idle reader, or opens one while fewer than maximumReaderCount exist, or else waits.
// The loop tests everything again after a wait, since another thread may have taken the reader or
// the pool may have closed.
std::unique_ptr<Database> DatabasePool::takeReader() {
    std::unique_lock lock(readersMutex_);
    for (;;) {
        if (closed_)
            throw DatabaseError(SQLITE_MISUSE, "Connection is closed (" + configuration_.label + ")");
        if (!idleReaders_.empty()) {
            auto reader = std::move(idleReaders_.back());
            idleReaders_.pop_back();
            return reader;
        }
        if (openReaders_ < configuration_.maximumReaderCount) {
            // The slot is reserved before unlocking, so threads opening files at the same time
            // cannot exceed the limit. With a limit of 2 and one reader open, the count becomes 2
            // and a third caller waits.
            ++openReaders_;
            lock.unlock();
            try {
                return Database::open(path_, readerConfiguration_);
            } catch (...) {
                lock.lock();
                // A failed open gives its slot back and wakes a waiter, which can then try to open
                // a connection itself.
                --openReaders_;
                readerAvailable_.notify_one();
                throw;
            }
        }
        readerAvailable_.wait(lock);
    }
}

void DatabasePool::returnReader(std::unique_ptr<Database> reader) {
    std::lock_guard lock(readersMutex_);
    if (closed_) {
        --openReaders_;
        reader.reset();
    } else {
        // openReaders_ counts idle and borrowed readers alike, so it stays the same here.
        idleReaders_.push_back(std::move(reader));
    }
    readerAvailable_.notify_one();
}

void DatabasePool::readBody(const std::function<void(Database&)>& body) {
    std::shared_lock barrierLock(barrier_);
    auto reader = takeReader();
    try {
        reader->inTransaction(TransactionKind::deferred, [&] { body(*reader); });
    } catch (...) {
        // The reader goes back on failure as well; otherwise its slot would be lost and later
        // reads could wait forever.
        returnReader(std::move(reader));
        throw;
    }
    returnReader(std::move(reader));
}

std::pair<int, int> DatabasePool::checkpoint(Database::CheckpointMode mode) {
    // Runs outside a transaction because SQLite refuses to checkpoint from within a write
    // transaction.
    return writeWithoutTransaction([&](Database& db) { return db.checkpoint(mode); });
}

} // namespace CorePersistence
