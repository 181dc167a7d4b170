#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Dispatch/DispatchSemaphore.h"

namespace Core {

// Runs blocks one at a time on one dedicated, named thread; each caller waits
// until its block has finished there. A block must not call execute() on its
// own executor. The executor stops and joins its thread when it goes away.
class SingleThreadExecutor {
public:
    explicit SingleThreadExecutor(std::string name);
    ~SingleThreadExecutor();
    SingleThreadExecutor(const SingleThreadExecutor&) = delete;
    SingleThreadExecutor& operator=(const SingleThreadExecutor&) = delete;

    void execute(const std::function<void()>& block);

    const std::string& name() const { return name_; }
    std::thread::id threadId() const { return thread_.get_id(); }

private:
    void loop();
    static void waitForever(const Platform::DispatchSemaphore& semaphore);

    std::string name_;
    Platform::DispatchSemaphore threadAvailability_{1};
    std::optional<std::function<void()>> nextBlock_;
    Platform::DispatchSemaphore nextBlockPending_{0};
    Platform::DispatchSemaphore nextBlockDone_{0};
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace Core
