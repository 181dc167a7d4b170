/*
 * Limits concurrent access per mount point with a counter and a first-in, first-out queue of
 * waiters. acquireSlot takes a free slot or queues and blocks; releaseSlot and cancelWaiter raise
 * the counter on the waiter's behalf before waking it, so a slot cannot be taken by someone else
 * in between. The limit is worked out again on each call, so a change of performance mode applies
 * from the next acquire or release.
 */
#include "Shared/Utils/IOArbiter.h"

namespace Shared {

IOArbiter::IOArbiter(std::shared_ptr<StorageDetector> detector,
                     std::shared_ptr<PerformanceModeManager> performanceModeManager)
    : detector_(std::move(detector)), performanceModeManager_(std::move(performanceModeManager)) {}

std::optional<int> IOArbiter::slotLimit(StorageClass storageClass, PerformanceMode mode) {
    switch (storageClass) {
    case StorageClass::hdd:
        return (mode == PerformanceMode::Turbo || mode == PerformanceMode::Fast) ? 2 : 1;
    case StorageClass::nas:
        return networkVolumeSlots(mode);
    case StorageClass::ssd:
    case StorageClass::unknown:
        return std::nullopt;
    }
    return std::nullopt;
}

void IOArbiter::forgetStorageClass(const std::string& mountPoint) {
    detector_->invalidate(mountPoint);
}

void IOArbiter::resume(const std::shared_ptr<Waiter>& waiter) {
    // Called with mutex_ held.
    waiter->resumed = true;
    // All waiters share one condition variable, so all are woken and each checks its own flag;
    // waking just one could pick the wrong thread.
    resumed_.notify_all();
}

void IOArbiter::acquireSlot(const std::string& m, StorageClass storageClass,
                            const Platform::CancellationToken& token) {
    const auto mode = performanceModeManager_->performanceMode();
    const auto limit = slotLimit(storageClass, mode);
    if (!limit)
        return;
    std::shared_ptr<Waiter> waiter;
    {
        std::unique_lock lock(mutex_);
        int& c = counters_[m];
        if (c < *limit) {
            ++c;
            return;
        }
        if (token.isCancelled()) {
            // A cancelled caller gets its slot without waiting.
            ++c;
            return;
        }
        waiter = std::make_shared<Waiter>();
        waiter->id = Platform::UUID();
        waiters_[m].push_back(waiter);
    }
    // Registered after mutex_ is released, because cancelWaiter locks it. A release may grant the
    // slot before this line; the waiter has then left the queue, and a later cancellation finds
    // nothing to do.
    auto registration = token.onCancel([this, id = waiter->id, m] { cancelWaiter(id, m); });
    {
        std::unique_lock lock(mutex_);
        resumed_.wait(lock, [&] { return waiter->resumed; });
    }
    token.removeCallback(registration);
}

void IOArbiter::cancelWaiter(const Platform::UUID& id, const std::string& m) {
    std::lock_guard lock(mutex_);
    auto it = waiters_.find(m);
    if (it == waiters_.end())
        return;
    auto& queue = it->second;
    for (auto w = queue.begin(); w != queue.end(); ++w) {
        if ((*w)->id == id) {
            auto waiter = *w;
            queue.erase(w);
            ++counters_[m];
            resume(waiter);
            return;
        }
    }
}

void IOArbiter::releaseSlot(const std::string& m, StorageClass storageClass) {
    const auto mode = performanceModeManager_->performanceMode();
    const auto limit = slotLimit(storageClass, mode);
    std::lock_guard lock(mutex_);
    auto counter = counters_.find(m);
    // A release without a matching acquire is ignored, so the counter never drops below zero.
    if (counter == counters_.end() || counter->second <= 0)
        return;
    const int c = counter->second;
    counter->second = c - 1;
    auto& queue = waiters_[m];
    // With no limit any more, every waiter is let through, and each still counts as holding a
    // slot.
    if (!limit) {
        auto removed = std::move(queue);
        queue.clear();
        for (auto& w : removed) {
            ++counter->second;
            resume(w);
        }
        return;
    }
    if (c > *limit)
        return; // slots granted under a faster mode are still out
    // More than one waiter may start when the limit has grown: with one slot out and a limit now
    // 2, the release drops the count to 0 and wakes two.
    while (counter->second < *limit && !queue.empty()) {
        auto w = queue.front();
        queue.pop_front();
        ++counter->second;
        resume(w);
    }
}

int IOArbiter::count(const std::string& m) const {
    // Uses find, so asking about an unknown mount point does not add an entry.
    std::lock_guard lock(mutex_);
    auto it = counters_.find(m);
    return it == counters_.end() ? 0 : it->second;
}

std::size_t IOArbiter::waiterCount(const std::string& m) const {
    std::lock_guard lock(mutex_);
    auto it = waiters_.find(m);
    return it == waiters_.end() ? 0 : it->second.size();
}

} // namespace Shared
