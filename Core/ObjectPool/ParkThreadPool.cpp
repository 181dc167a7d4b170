/*
 * Runs submitted tasks on a fixed number of threads that sleep on a semaphore until there is work.
 * submit queues a task and signals once; the worker that wakes takes the front task under the lock
 * and runs it after releasing the lock. Workers test the shutdown flag before taking a task, so
 * tasks still queued at that point are not run.
 */
#include "Core/ObjectPool/ParkThreadPool.h"

#include <pthread.h>

#include <chrono>
#include <future>

#include "Platform/Dispatch/DispatchQueue.h"

namespace Core {

ParkThreadPool::ParkThreadPool(std::int64_t threadCount, std::string name)
    : name_(std::move(name)), threadCount_(threadCount), shared_(std::make_shared<Shared>()) {
    for (std::int64_t i = 0; i < threadCount_; ++i) {
        // Each worker gets its own shared_ptr to the queue, lock and semaphore, not a pointer to
        // the pool.
        threads_.emplace_back(workerLoop, shared_);
        // The kernel keeps at most 15 bytes of a thread's name.
        const std::string threadName = (name_ + "-" + std::to_string(i)).substr(0, 15);
        pthread_setname_np(threads_.back().native_handle(), threadName.c_str());
    }
}

ParkThreadPool::~ParkThreadPool() {
    shutdown();
    for (auto& t : threads_)
        if (t.joinable())
            t.join();
}

std::vector<std::string> ParkThreadPool::threadNames() const {
    std::vector<std::string> names;
    for (std::int64_t i = 0; i < threadCount_; ++i)
        names.push_back(name_ + "-" + std::to_string(i));
    return names;
}

void ParkThreadPool::submit(std::function<void()> task) {
    {
        std::lock_guard guard(shared_->lock);
        shared_->tasks.push_back(std::move(task));
    }
    shared_->semaphore.signal();
}

void ParkThreadPool::shutdown() {
    {
        std::lock_guard guard(shared_->lock);
        shared_->isShuttingDown = true;
    }
    // One signal per worker, because each wait uses up one and every sleeping worker must wake to
    // see the flag.
    for (std::int64_t i = 0; i < threadCount_; ++i)
        shared_->semaphore.signal();
}

// Returns once the flag is set and the signals are sent; joining the threads is left to the
// destructor.
void ParkThreadPool::shutdownAndWait() {
    std::promise<void> done;
    auto future = done.get_future();
    Platform::DispatchQueue::global().async([this, &done] {
        shutdown();
        done.set_value();
    });
    future.wait();
}

void ParkThreadPool::workerLoop(std::shared_ptr<Shared> shared) {
    while (true) {
        if (shared->semaphore.wait(std::chrono::hours(24)) != Platform::DispatchTimeoutResult::success)
            continue;
        std::function<void()> task;
        {
            std::lock_guard guard(shared->lock);
            if (shared->isShuttingDown)
                return;
            if (shared->tasks.empty())
                continue;
            task = std::move(shared->tasks.front());
            shared->tasks.pop_front();
        }
        task();
    }
}

} // namespace Core
