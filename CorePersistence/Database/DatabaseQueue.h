/*
 * Declares a database access object with a single connection, where a mutex orders the accesses,
 * an owner id catches nested ones, and closing drops the connection but leaves the object usable
 * for queries about its state.
 */
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "CorePersistence/Database/DatabaseWriter.h"

namespace CorePersistence {

// One serialised connection: every read and write runs on it in turn.
// `DatabaseQueue::inMemory()` makes a database without a file.
class DatabaseQueue : public DatabaseWriter {
public:
    DatabaseQueue(const std::string& path, Configuration configuration = {});
    static std::shared_ptr<DatabaseQueue> inMemory(Configuration configuration = {});
    ~DatabaseQueue() override;

    const Configuration& configuration() const override { return configuration_; }
    std::string path() const override { return path_; }
    bool isInMemory() const override { return path_ == ":memory:"; }
    void close() override;
    bool isClosed() const override { return closed_; }

protected:
    void readBody(const std::function<void(Database&)>& body) override;
    void writeWithoutTransactionBody(const std::function<void(Database&)>& body) override;
    // With one connection no read can overlap a write, so a barrier has nothing more to wait for.
    void barrierWriteBody(const std::function<void(Database&)>& body) override {
        writeWithoutTransactionBody(body);
    }

private:
    void run(const std::function<void(Database&)>& body);

    std::string path_;
    Configuration configuration_;
    std::mutex mutex_;
    // Atomic because it is compared before mutex_ is taken.
    std::atomic<std::thread::id> owner_{};
    // Null once closed, which run tests under the mutex.
    std::unique_ptr<Database> db_;
    // Atomic so that isClosed can answer without waiting for a running access.
    std::atomic<bool> closed_{false};
};

} // namespace CorePersistence
