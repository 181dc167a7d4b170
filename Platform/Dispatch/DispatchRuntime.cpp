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

void DispatchRuntime::shutdown() {
    global_->core()->shutdown(true);
    clock_->stop();
    joinReapers();
}

} // namespace Platform::detail
