#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Shared {

enum class PerformanceMode : std::int64_t { Turbo = 0, Fast = 1, Standard = 2, Slow = 3 };

inline constexpr PerformanceMode kAllPerformanceModes[] = {PerformanceMode::Turbo, PerformanceMode::Fast,
                                                           PerformanceMode::Standard, PerformanceMode::Slow};

std::optional<PerformanceMode> performanceModeFromRaw(std::int64_t raw);
std::string toString(PerformanceMode mode);

// Slots for network volumes: 4 minus the raw value.
int networkVolumeSlots(PerformanceMode mode);
int primaryShare(PerformanceMode mode, int count);
int secondaryShare(PerformanceMode mode, int count);

// Holds the user's performance mode and tells listeners about every change.
class PerformanceModeManager {
public:
    using Listener = std::function<void(PerformanceMode)>;
    // Runs one listener call away from the caller; the default starts a
    // thread owned (and joined) by the manager.
    using Executor = std::function<void(std::function<void()>)>;

    explicit PerformanceModeManager(PerformanceMode mode = PerformanceMode::Standard,
                                    int processorCount = defaultProcessorCount(), Executor executor = {});
    ~PerformanceModeManager();
    PerformanceModeManager(const PerformanceModeManager&) = delete;
    PerformanceModeManager& operator=(const PerformanceModeManager&) = delete;

    // Notifies every listener (also when the mode does not change), then stores it.
    void setPerformanceMode(PerformanceMode mode);
    void registerListener(Listener listener);
    PerformanceMode performanceMode() const;
    int concurrentWorkerCount() const;
    int processorCount() const { return processorCount_; }

    // All processors of the machine, at least 1.
    static int defaultProcessorCount();

private:
    void runDetached(std::function<void()> work);

    mutable std::mutex mutex_;
    PerformanceMode mode_;
    std::vector<Listener> listeners_;
    const int processorCount_;
    Executor executor_;
    std::mutex threadsMutex_;
    struct Runner {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::vector<Runner> threads_;
};

} // namespace Shared
