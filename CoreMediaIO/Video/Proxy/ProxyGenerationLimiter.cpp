#include "CoreMediaIO/Video/Proxy/ProxyGenerationLimiter.h"

#include <algorithm>
#include <thread>

#include "Platform/MemoryPressure/MemoryPressure.h"

namespace CoreMediaIO {

std::int64_t ProxyGenerationLimiter::defaultPermits(std::int64_t n) {
    if (n < 2)
        return 1;
    if (n < 8)
        return std::max<std::int64_t>(n / 2, 1);
    return 4;
}

ProxyGenerationLimiter& ProxyGenerationLimiter::shared() {
    static auto* instance = new ProxyGenerationLimiter(
        defaultPermits(static_cast<std::int64_t>(std::thread::hardware_concurrency())));
    return *instance;
}

ProxyGenerationLimiter::ProxyGenerationLimiter(std::optional<std::int64_t> max)
    : maxConcurrent(max.value_or(defaultPermits(static_cast<std::int64_t>(std::thread::hardware_concurrency())))),
      effectiveMax_(maxConcurrent) {}

ProxyGenerationLimiter::~ProxyGenerationLimiter() {
    // Stop the pressure thread before the state it calls into goes away.
    memoryPressureSource_.reset();
}

std::int64_t ProxyGenerationLimiter::activeCount() const {
    std::lock_guard lock(mutex_);
    return active_;
}

std::int64_t ProxyGenerationLimiter::waitingCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(waitQueue_.size());
}

std::int64_t ProxyGenerationLimiter::currentLimit() const {
    std::lock_guard lock(mutex_);
    return effectiveMax_;
}

void ProxyGenerationLimiter::acquire(const Platform::CancellationToken& token) {
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(mutex_);
        if (active_ < effectiveMax_) {
            ++active_;
            return;
        }
        waiter = std::make_shared<Waiter>();
        waiter->id = nextWaiterID_++;
        if (token.isCancelled())
            throw Platform::CancellationError();
        waitQueue_.push_back(waiter);
    }
    const auto registration = token.onCancel([this, id = waiter->id] { cancelWaiter(id); });
    {
        std::unique_lock lock(mutex_);
        resumed_.wait(lock, [&] { return waiter->resumed; });
    }
    token.removeCallback(registration);
    if (waiter->cancelled)
        throw Platform::CancellationError();
}

void ProxyGenerationLimiter::release() {
    {
        std::lock_guard lock(mutex_);
        if (!waitQueue_.empty() && effectiveMax_ >= active_) {
            // The permit passes to the first waiter directly.
            waitQueue_.front()->resumed = true;
            waitQueue_.pop_front();
        } else if (active_ > 0) {
            --active_;
            return;
        } else {
            return;
        }
    }
    resumed_.notify_all();
}

void ProxyGenerationLimiter::cancelWaiter(std::uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(waitQueue_.begin(), waitQueue_.end(), [id](const auto& w) { return w->id == id; });
        if (it == waitQueue_.end())
            return;
        (*it)->cancelled = true;
        (*it)->resumed = true;
        waitQueue_.erase(it);
    }
    resumed_.notify_all();
}

void ProxyGenerationLimiter::startMemoryPressureMonitoring() {
    std::lock_guard lock(mutex_);
    if (memoryPressureSource_)
        return;
    memoryPressureSource_ = std::make_unique<Platform::MemoryPressureSource>([this](Platform::MemoryPressureLevel level) {
        applyMemoryPressure(level == Platform::MemoryPressureLevel::critical);
    });
}

void ProxyGenerationLimiter::applyMemoryPressure(bool critical) {
    {
        std::lock_guard lock(mutex_);
        effectiveMax_ = critical ? 1 : maxConcurrent;
        while (!waitQueue_.empty() && active_ < effectiveMax_) {
            waitQueue_.front()->resumed = true;
            waitQueue_.pop_front();
            ++active_;
        }
    }
    resumed_.notify_all();
}

} // namespace CoreMediaIO
