/*
 * Turns a performance mode into worker counts and shares, and passes mode changes on to listeners.
 * The free functions are plain arithmetic on the mode, while the manager keeps the current mode
 * and the processor count. mutex_ guards the mode and the listener list, and threadsMutex_ guards
 * the listener threads. Listeners are called with mutex_ released, so they may call back into the
 * manager.
 */
#include "Shared/Utils/PerformanceMode.h"

#include <unistd.h>

namespace Shared {

std::optional<PerformanceMode> performanceModeFromRaw(std::int64_t raw) {
    // The bounds repeat the first and last enumerator and must change with them; the cast alone
    // would accept a value such as 4.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<PerformanceMode>(raw);
}

std::string toString(PerformanceMode mode) {
    switch (mode) {
    case PerformanceMode::Turbo:
        return "Turbo";
    case PerformanceMode::Fast:
        return "Fast";
    case PerformanceMode::Standard:
        return "Standard";
    case PerformanceMode::Slow:
        return "Slow";
    }
    return "Standard";
}

int networkVolumeSlots(PerformanceMode mode) {
    // Turbo gives 4 and Slow gives 1, so each declared mode has at least one slot.
    return 4 - static_cast<int>(mode);
}

int primaryShare(PerformanceMode mode, int n) {
    switch (mode) {
    case PerformanceMode::Turbo:
        return n > 1 ? n : 1;
    case PerformanceMode::Fast:
        // Multiplying before dividing loses less to rounding: 5 gives 10 / 3 = 3, where 5 / 3 * 2
        // would give 2.
        return n > 1 ? (2 * n) / 3 : 1;
    case PerformanceMode::Standard:
        return n > 1 ? n / 2 : 1;
    case PerformanceMode::Slow:
        return 1;
    }
    return 1;
}

// Each threshold keeps the integer division from reaching 0. For n = 10 the modes give 5, 3, 2 and
// 1; for n = 3 they give 1, 1, 1 and 1.
int secondaryShare(PerformanceMode mode, int n) {
    switch (mode) {
    case PerformanceMode::Turbo:
        return n > 1 ? n / 2 : 1;
    case PerformanceMode::Fast:
        return n > 2 ? n / 3 : 1;
    case PerformanceMode::Standard:
        return n > 3 ? n / 4 : 1;
    case PerformanceMode::Slow:
        return 1;
    }
    return 1;
}

PerformanceModeManager::PerformanceModeManager(PerformanceMode mode, int processorCount, Executor executor)
    : mode_(mode), processorCount_(processorCount < 1 ? 1 : processorCount), executor_(std::move(executor)) {}

PerformanceModeManager::~PerformanceModeManager() {
    std::vector<Runner> threads;
    {
        std::lock_guard lock(threadsMutex_);
        // The threads are moved out so that joining happens without threadsMutex_, which a
        // listener still running may need in runDetached.
        threads.swap(threads_);
    }
    // jthread joins on destruction.
}

int PerformanceModeManager::defaultProcessorCount() {
    long n = sysconf(_SC_NPROCESSORS_CONF);
    return n < 1 ? 1 : static_cast<int>(n);
}

void PerformanceModeManager::runDetached(std::function<void()> work) {
    if (executor_) {
        executor_(std::move(work));
        return;
    }
    std::lock_guard lock(threadsMutex_);
    // Drop threads that have finished, so the list stays short.
    std::erase_if(threads_, [](const Runner& r) { return r.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back(Runner{done, std::jthread([w = std::move(work), done] {
                                  w();
                                  done->store(true);
                              })});
}

void PerformanceModeManager::setPerformanceMode(PerformanceMode mode) {
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        // The list is copied with the mode under one lock, so a listener registered later does not
        // hear of this change.
        listeners = listeners_;
        mode_ = mode;
    }
    for (auto& listener : listeners)
        runDetached([listener, mode] { listener(mode); });
}

void PerformanceModeManager::registerListener(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

PerformanceMode PerformanceModeManager::performanceMode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

// With 8 processors the modes give 16, 8, 4 and 2. Below 4 processors Standard stays at 2 and Slow
// at 1.
int PerformanceModeManager::concurrentWorkerCount() const {
    const int n = processorCount_;
    switch (performanceMode()) {
    case PerformanceMode::Turbo:
        return 2 * n;
    case PerformanceMode::Fast:
        return n;
    case PerformanceMode::Standard:
        return n >= 4 ? n / 2 : 2;
    case PerformanceMode::Slow:
        return n >= 4 ? n / 4 : 1;
    }
    return 1;
}

} // namespace Shared
