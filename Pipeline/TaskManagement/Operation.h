#pragma once
// The operation model the pipeline tasks build on: operations with
// dependencies, a cancelled flag and change notifications, and queues that
// start ready operations up to a maximum count.
#include "Platform/Dispatch/DispatchQueue.h"
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Pipeline {

class Operation : public std::enable_shared_from_this<Operation> {
public:
    using ChangeObserver = std::function<void(const std::string& key, bool didChange)>;
    enum class QueuePriority { veryLow, low, normal, high, veryHigh };

    virtual ~Operation() = default;

    std::optional<std::string> name() const;
    void setName(std::optional<std::string> name);
    QueuePriority queuePriority() const { return priority_; }
    void setQueuePriority(QueuePriority p) { priority_ = p; }

    bool isCancelled() const { return cancelled_.load(); }
    virtual void cancel() { setCancelledFlag(); }
    virtual void start() = 0;
    virtual bool isExecuting() const = 0;
    virtual bool isFinished() const = 0;
    virtual bool isAsynchronous() const { return true; }
    // Ready once every dependency has finished; a cancelled operation is ready at once.
    bool isReady() const;

    void addDependency(const std::shared_ptr<Operation>& operation);
    void removeDependency(const std::shared_ptr<Operation>& operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    // Told every will-change / did-change of "isExecuting" and "isFinished".
    std::uint64_t addChangeObserver(ChangeObserver observer);
    void removeChangeObserver(std::uint64_t id);

protected:
    void setCancelledFlag() { cancelled_.store(true); }
    void willChangeValue(const std::string& key);
    void didChangeValue(const std::string& key);

private:
    void notify(const std::string& key, bool did);
    mutable std::mutex mutex_;
    std::optional<std::string> name_;
    std::atomic<bool> cancelled_{false};
    QueuePriority priority_ = QueuePriority::normal;
    std::vector<std::shared_ptr<Operation>> dependencies_;
    std::vector<std::pair<std::uint64_t, ChangeObserver>> observers_;
    std::uint64_t nextObserver_ = 1;
};

// Starts added operations once they are ready, the queue is not suspended
// and fewer than the maximum run; a finished operation leaves the list.
class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    explicit OperationQueue(std::optional<Platform::DispatchQueue> underlyingQueue = std::nullopt);
    virtual ~OperationQueue();

    std::optional<std::string> name() const;
    void setName(std::optional<std::string> name);
    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);
    bool isSuspended() const;
    void setSuspended(bool suspended);
    void setUnderlyingQueue(std::optional<Platform::DispatchQueue> queue);
    std::vector<std::shared_ptr<Operation>> operations() const;
    void addOperation(const std::shared_ptr<Operation>& operation);

private:
    struct Entry {
        std::shared_ptr<Operation> operation;
        bool started = false;
        std::vector<std::pair<std::weak_ptr<Operation>, std::uint64_t>> observations;
    };
    void schedule();
    void operationChanged(const std::shared_ptr<Operation>& operation);

    mutable std::recursive_mutex mutex_;
    std::optional<std::string> name_;
    int maxCount_ = -1;
    bool suspended_ = false;
    std::optional<Platform::DispatchQueue> underlying_;
    std::vector<Entry> entries_;
};

} // namespace Pipeline
