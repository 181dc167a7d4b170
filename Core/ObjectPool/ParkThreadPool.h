#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/DispatchSemaphore.h"

namespace Core {

// A fixed number of named threads parked on a counting semaphore, fed
// closures first in, first out. After shutdown every thread ends when it
// wakes and queued closures never run. The pool joins its threads when it
// goes away.
class ParkThreadPool {
public:
    ParkThreadPool(std::int64_t threadCount, std::string name);
    ~ParkThreadPool();
    ParkThreadPool(const ParkThreadPool&) = delete;
    ParkThreadPool& operator=(const ParkThreadPool&) = delete;

    void submit(std::function<void()> task);
    // Returns at once; neither waits for the threads nor runs queued tasks.
    void shutdown();
    // Shuts down from the global queue and returns once that has been done.
    void shutdownAndWait();

    const std::string& name() const { return name_; }
    std::int64_t threadCount() const { return threadCount_; }
    // The names given to the threads: name-0, name-1, ...
    std::vector<std::string> threadNames() const;

private:
    struct Shared {
        std::mutex lock;
        std::deque<std::function<void()>> tasks;
        bool isShuttingDown = false;
        Platform::DispatchSemaphore semaphore{0};
    };
    static void workerLoop(std::shared_ptr<Shared> shared);

    std::string name_;
    std::int64_t threadCount_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> threads_;
};

} // namespace Core
