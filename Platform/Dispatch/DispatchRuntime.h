#pragma once

// Internal to the dispatch layer: the process-wide owner of the standard clock,
// the main and global queues, and the threads that could not be joined where
// their owner went away (see ThreadJoiner.h). shutdown() joins every thread it
// owns; the application's runtime calls it before the process ends.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Clock.h"

namespace Platform::detail {

class QueueCore;
class QueueOwner;

class DispatchRuntime {
public:
    static DispatchRuntime& instance();
    ~DispatchRuntime();

    std::shared_ptr<Clock> clock() const { return clock_; }
    const std::shared_ptr<QueueOwner>& mainQueue() const { return main_; }
    const std::shared_ptr<QueueOwner>& globalQueue() const { return global_; }

    // Joins `threads` on the runtime's own thread, keeping `keepAlive` until then.
    // Threads adopted while shutdown() runs are joined by it too.
    void adopt(std::shared_ptr<void> keepAlive, std::vector<std::thread> threads);

    // Every queue DispatchQueue makes, so that shutdown() reaches its threads too.
    void registerQueue(const std::shared_ptr<QueueCore>& core);

    // Finishes the work of every queue, joins their threads and every thread
    // the runtime owns. The queues stay usable and start threads again when used.
    void shutdown();

private:
    DispatchRuntime();
    void reap(std::uint64_t generation);
    void joinReapers();
    // One round over the global queue and every live queue; returns how many threads it joined.
    std::size_t joinQueueWorkers();

    struct Orphans {
        std::shared_ptr<void> keepAlive;
        std::vector<std::thread> threads;
    };

    std::shared_ptr<SteadyClock> clock_;
    std::shared_ptr<QueueOwner> main_;
    std::shared_ptr<QueueOwner> global_;

    std::mutex queuesMutex_;
    std::vector<std::weak_ptr<QueueCore>> queues_;
    std::size_t pruneAt_ = 64; // queues_ drops its expired entries when it grows to this

    std::mutex reaperMutex_;
    std::condition_variable reaperCv_;
    std::deque<Orphans> orphans_;
    std::thread reaper_;
    std::uint64_t reaperGeneration_ = 0; // moves on when the running reaper is retired
};

} // namespace Platform::detail
