#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/UUID.h"

namespace Shared {

// Runs named operations in the background, at most poolSize at once; each
// gets a UUID that callers can wait on. Queued operations start in no
// particular order. Cancellation is cooperative, through the token each
// operation receives.
class PoolTaskScheduler : public std::enable_shared_from_this<PoolTaskScheduler> {
public:
    using Operation = std::function<void(const Platform::CancellationToken&)>;

    static std::shared_ptr<PoolTaskScheduler> make(int poolSize);

    // Returns at once with the operation's identifier.
    Platform::UUID schedule(const std::string& name, Operation operation);
    // Blocks until that operation has ended (at once when unknown, finished
    // or dropped by cancelAll); false when the time-out passed first.
    bool waitingFor(const Platform::UUID& taskUuid,
                    std::chrono::milliseconds timeout = std::chrono::hours(24));
    // Drops the queue, cancels the running operations and releases waiters
    // of queued ones.
    void cancelAll();

    std::size_t runningCount() const;
    std::size_t queuedCount() const;

private:
    explicit PoolTaskScheduler(int poolSize) : poolSize_(poolSize < 1 ? 1 : poolSize) {}
    void scheduleNextLocked(std::unique_lock<std::mutex>& lock);
    void completion(const Platform::UUID& uuid, const std::string& name);

    struct Queued {
        std::string name;
        Operation operation;
    };
    const std::size_t poolSize_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<Platform::UUID, Platform::CancellationToken> currentTasksPerUuid_;
    std::unordered_map<Platform::UUID, Queued> operationsQueue_;
};

} // namespace Shared
