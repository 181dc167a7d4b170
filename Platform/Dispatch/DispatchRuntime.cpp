#include "Platform/Dispatch/DispatchRuntime.h"

#include <algorithm>

#include "Platform/Dispatch/QueueCore.h"

namespace Platform::detail {

DispatchRuntime& DispatchRuntime::instance() {
    static DispatchRuntime runtime;
    return runtime;
}

DispatchRuntime::DispatchRuntime() : clock_(std::make_shared<SteadyClock>()) {
    main_ = std::make_shared<QueueOwner>(std::make_shared<QueueCore>("main", false, 1, clock_, true));
    const auto cores = std::max(1u, std::thread::hardware_concurrency());
    global_ = std::make_shared<QueueOwner>(std::make_shared<QueueCore>("global", true, cores, clock_, false));
}

DispatchRuntime::~DispatchRuntime() {
    shutdown();
}

void DispatchRuntime::adopt(std::shared_ptr<void> keepAlive, std::vector<std::thread> threads) {
    std::lock_guard lock(reaperMutex_);
    orphans_.push_back(Orphans{std::move(keepAlive), std::move(threads)});
    if (!reaper_.joinable()) {
        const auto generation = reaperGeneration_;
        reaper_ = std::thread([this, generation] { reap(generation); });
    }
    reaperCv_.notify_all();
}

// A reaper joins orphans until it is retired (the generation moved on) and none are left.
// Each reaper has its own generation, so retiring one never keeps a newer one running or
// lets an older one wait for good.
void DispatchRuntime::reap(std::uint64_t generation) {
    std::unique_lock lock(reaperMutex_);
    for (;;) {
        reaperCv_.wait(lock, [&] { return reaperGeneration_ != generation || !orphans_.empty(); });
        if (orphans_.empty())
            return;
        auto orphans = std::move(orphans_.front());
        orphans_.pop_front();
        lock.unlock();
        for (auto& t : orphans.threads)
            t.join();
        orphans.keepAlive.reset();
        lock.lock();
    }
}

void DispatchRuntime::joinReapers() {
    // Orphans adopted while a reaper is joined start a new reaper, which is joined in turn.
    for (;;) {
        std::thread reaper;
        {
            std::lock_guard lock(reaperMutex_);
            if (!reaper_.joinable())
                return;
            reaper = std::move(reaper_);
            ++reaperGeneration_;
        }
        reaperCv_.notify_all();
        reaper.join();
    }
}

void DispatchRuntime::registerQueue(const std::shared_ptr<QueueCore>& core) {
    std::lock_guard lock(queuesMutex_);
    if (queues_.size() >= pruneAt_) {
        std::erase_if(queues_, [](const auto& queue) { return queue.expired(); });
        pruneAt_ = std::max<std::size_t>(64, 2 * queues_.size());
    }
    queues_.push_back(core);
}

std::size_t DispatchRuntime::joinQueueWorkers() {
    std::vector<std::shared_ptr<QueueCore>> live;
    {
        std::lock_guard lock(queuesMutex_);
        for (const auto& queue : queues_)
            if (auto core = queue.lock())
                live.push_back(std::move(core));
    }
    std::size_t joined = 0;
    for (const auto& core : live)
        joined += core->joinWorkers();
    return joined + global_->core()->shutdown(true);
}

void DispatchRuntime::shutdown() {
    // Work finishing on one queue may queue work on another: go round until a round joins nothing.
    // Before the clock stops, a repeating timer may keep queues busy, so those rounds are few.
    constexpr int roundsWhileTimersRun = 4;
    for (int round = 0; round < roundsWhileTimersRun && joinQueueWorkers() > 0; ++round) {
    }
    clock_->stop();
    while (joinQueueWorkers() > 0) {
    }
    joinReapers();
}

} // namespace Platform::detail
