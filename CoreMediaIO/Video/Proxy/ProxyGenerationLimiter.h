#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "Platform/Foundation/Cancellation.h"

namespace Platform {
class MemoryPressureSource;
}

namespace CoreMediaIO {

// A process-wide gate for proxy generations: at most `maxConcurrent` run at
// once, one while memory pressure is critical; waiters are served in order
// and a cancelled waiter leaves the queue with a CancellationError.
// Thread-safe: its state is guarded by one mutex.
class ProxyGenerationLimiter {
public:
    static ProxyGenerationLimiter& shared();
    // 1 below 2 processors, n / 2 below 8, else 4.
    static std::int64_t defaultPermits(std::int64_t processors);

    explicit ProxyGenerationLimiter(std::optional<std::int64_t> maxConcurrent = std::nullopt);
    ~ProxyGenerationLimiter();

    std::int64_t activeCount() const;
    std::int64_t waitingCount() const;
    std::int64_t currentLimit() const;

    // Blocks until the caller holds a permit; throws CancellationError when
    // `token` is cancelled first (then no permit is held).
    void acquire(const Platform::CancellationToken& token = {});
    void release();
    void cancelWaiter(std::uint64_t id);

    template <typename F>
    auto withPermit(F&& operation, const Platform::CancellationToken& token = {}) -> std::invoke_result_t<F&> {
        acquire(token);
        struct Releaser {
            ProxyGenerationLimiter& limiter;
            ~Releaser() { limiter.release(); }
        } releaser{*this};
        return operation();
    }

    void startMemoryPressureMonitoring();
    void applyMemoryPressure(bool critical);

    const std::int64_t maxConcurrent;

private:
    struct Waiter {
        std::uint64_t id;
        bool resumed = false;
        bool cancelled = false;
    };

    mutable std::mutex mutex_;
    std::condition_variable resumed_;
    std::int64_t effectiveMax_;
    std::int64_t active_ = 0;
    std::deque<std::shared_ptr<Waiter>> waitQueue_;
    std::uint64_t nextWaiterID_ = 0;
    std::unique_ptr<Platform::MemoryPressureSource> memoryPressureSource_;
};

} // namespace CoreMediaIO
