/*
 * Runs operations on the global queue with a fixed limit on how many run together. An operation
 * waits in operationsQueue_, moves to currentTasksPerUuid_ when a slot is free, and leaves it in
 * completion, which then starts the next one. mutex_ guards both maps, and changed_ wakes waiters
 * when entries go away.
 */
#include "Shared/Utils/PoolTaskScheduler.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Shared/Utils/SharedLog.h"

namespace Shared {
namespace {
void debug(const std::string& text) {
    sharedLog(SharedLogLevel::debug, "[PoolTaskScheduler] " + text);
}
} // namespace

std::shared_ptr<PoolTaskScheduler> PoolTaskScheduler::make(int poolSize) {
    return std::shared_ptr<PoolTaskScheduler>(new PoolTaskScheduler(poolSize));
}

Platform::UUID PoolTaskScheduler::schedule(const std::string& name, Operation operation) {
    Platform::UUID uuid;
    debug("schedule " + name + " for id:" + uuid.uuidString());
    std::unique_lock lock(mutex_);
    operationsQueue_.emplace(uuid, Queued{name, std::move(operation)});
    scheduleNextLocked(lock);
    return uuid;
}

// The caller must hold mutex_. At most one operation starts per call, which is enough because
// schedule adds one and completion frees one slot.
void PoolTaskScheduler::scheduleNextLocked(std::unique_lock<std::mutex>&) {
    if (currentTasksPerUuid_.size() >= poolSize_ || operationsQueue_.empty())
        return;
    auto it = operationsQueue_.begin();
    auto uuid = it->first;
    auto queued = std::move(it->second);
    operationsQueue_.erase(it);
    Platform::CancellationToken token;
    // The entry changes maps under a single lock, so waitingFor cannot find it in neither and
    // return early.
    currentTasksPerUuid_.emplace(uuid, token);
    // The captured pointer keeps the scheduler alive until completion has run. This needs an
    // object owned by a shared_ptr, hence the private constructor and make.
    auto self = shared_from_this();
    Platform::DispatchQueue::global().async([self, uuid, queued, token] {
        debug("start " + uuid.uuidString() + " " + queued.name);
        try {
            queued.operation(token);
        } catch (...) {
            // Operations handle their own errors; a stray one must not stall the pool.
        }
        self->completion(uuid, queued.name);
    });
}

void PoolTaskScheduler::completion(const Platform::UUID& uuid, const std::string& name) {
    debug("completion of " + uuid.uuidString());
    debug("end " + name);
    std::unique_lock lock(mutex_);
    currentTasksPerUuid_.erase(uuid);
    // All waiters share one condition variable but wait for different ids, so waking just one
    // could pick the wrong one.
    changed_.notify_all();
    scheduleNextLocked(lock);
}

bool PoolTaskScheduler::waitingFor(const Platform::UUID& uuid, std::chrono::milliseconds timeout) {
    debug("will wait for " + uuid.uuidString());
    std::unique_lock lock(mutex_);
    return changed_.wait_for(
        lock, timeout, [&] { return !currentTasksPerUuid_.count(uuid) && !operationsQueue_.count(uuid); });
}

void PoolTaskScheduler::cancelAll() {
    std::lock_guard lock(mutex_);
    operationsQueue_.clear();
    // Running entries stay in the map until their operations return. With 2 running and 3 queued,
    // 2 slots remain taken and their waiters keep waiting.
    for (auto& [uuid, token] : currentTasksPerUuid_)
        token.cancel();
    changed_.notify_all();
}

std::size_t PoolTaskScheduler::runningCount() const {
    std::lock_guard lock(mutex_);
    return currentTasksPerUuid_.size();
}

std::size_t PoolTaskScheduler::queuedCount() const {
    std::lock_guard lock(mutex_);
    return operationsQueue_.size();
}

} // namespace Shared
