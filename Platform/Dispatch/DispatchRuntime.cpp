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
        reaperStopping_ = false;
        reaper_ = std::thread([this] { reap(); });
    }
    reaperCv_.notify_all();
}

void DispatchRuntime::reap() {
    std::unique_lock lock(reaperMutex_);
    for (;;) {
        reaperCv_.wait(lock, [&] { return reaperStopping_ || !orphans_.empty(); });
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

void DispatchRuntime::shutdown() {
    global_->core()->shutdown(true);
    clock_->stop();
    std::thread reaper;
    {
        std::lock_guard lock(reaperMutex_);
        reaperStopping_ = true;
        reaper = std::move(reaper_);
    }
    reaperCv_.notify_all();
    if (reaper.joinable())
        reaper.join();
}

} // namespace Platform::detail
