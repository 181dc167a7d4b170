#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "CorePersistence/Database/DatabaseWriter.h"

namespace CorePersistence {

// A database file in write-ahead-log mode: one writer connection (writes
// serialised, transactions BEGIN IMMEDIATE) and up to
// configuration.maximumReaderCount read-only reader connections opened on
// demand, each read in its own deferred transaction. Readers never block the
// writer and see the last committed state.
class DatabasePool : public DatabaseWriter {
public:
    // Opens (creates) the file and switches it to WAL; throws DatabaseError.
    DatabasePool(const std::string& path, Configuration configuration = {});
    ~DatabasePool() override;

    const Configuration& configuration() const override { return configuration_; }
    std::string path() const override { return path_; }
    bool isInMemory() const override { return false; }
    void close() override;
    bool isClosed() const override { return closed_; }

    // Checkpoints the write-ahead log on the writer connection.
    std::pair<int, int> checkpoint(Database::CheckpointMode mode);

protected:
    void readBody(const std::function<void(Database&)>& body) override;
    void writeWithoutTransactionBody(const std::function<void(Database&)>& body) override;
    void barrierWriteBody(const std::function<void(Database&)>& body) override;

private:
    std::unique_ptr<Database> takeReader();
    void returnReader(std::unique_ptr<Database> reader);

    std::string path_;
    Configuration configuration_;
    Configuration readerConfiguration_;

    std::mutex writerMutex_;
    std::atomic<std::thread::id> writerOwner_{};
    std::unique_ptr<Database> writer_;

    std::shared_mutex barrier_;
    std::mutex readersMutex_;
    std::condition_variable readerAvailable_;
    std::vector<std::unique_ptr<Database>> idleReaders_;
    int openReaders_ = 0;

    std::atomic<bool> closed_{false};
};

} // namespace CorePersistence
