#pragma once

// Internal to the dispatch layer: the state behind a DispatchQueue handle.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchGroup.h"

namespace Platform::detail {

// Leaves a group when the item it belongs to has run or was dropped.
class GroupLease {
public:
    GroupLease() = default;
    explicit GroupLease(DispatchGroup group) : group_(std::move(group)) {}
    GroupLease(GroupLease&& other) noexcept : group_(std::move(other.group_)) { other.group_.reset(); }
    GroupLease& operator=(GroupLease&& other) noexcept;
    ~GroupLease() { release(); }
    void release() noexcept;

private:
    std::optional<DispatchGroup> group_;
};

struct SyncTicket {};

struct QueueItem {
    std::function<void()> work;
    bool barrier = false;
    // Set for a sync call: the calling thread runs the work itself once the
    // item reaches the head of the queue.
    const SyncTicket* ticket = nullptr;
    GroupLease lease;
};

class QueueCore : public std::enable_shared_from_this<QueueCore> {
public:
    // width 1 is serial. A pumped queue has no threads of its own: run loops
    // execute its items (the main queue).
    QueueCore(std::string label, bool concurrent, std::size_t width, std::shared_ptr<Clock> clock,
              bool pumped);
    ~QueueCore();

    const std::string& label() const { return label_; }
    bool concurrent() const { return concurrent_; }
    std::size_t width() const { return width_; }
    const std::shared_ptr<Clock>& clock() const { return clock_; }

    void enqueue(QueueItem item);
    void runSync(bool barrier, const std::function<void()>& work);

    // Stops taking new threads, lets the workers finish what is queued and
    // joins them; returns how many it joined here. With `reopen` the queue
    // starts threads again afterwards (process shutdown); otherwise it stays closed.
    std::size_t shutdown(bool reopen);
    // Process shutdown: as shutdown(true), for a queue that has threads and is not closed.
    std::size_t joinWorkers();

    // Pumping, for queues without threads.
    // Runs items until none is left (or `stopEarly()` holds after one); returns how many ran.
    std::size_t drain(const std::function<bool()>& stopEarly = {});
    // Runs items until `done()` holds, `stop` is set or `deadline` passes.
    bool pump(const std::function<bool()>& done,
              std::optional<std::chrono::steady_clock::time_point> deadline, const std::atomic<bool>* stop);
    void wakePumps();
    void setWakeUpHandler(std::function<void()> handler);

    // True when this thread runs an item of this queue, directly or through a
    // nested sync.
    bool isCurrent() const;
    static const QueueCore* innermostCurrent();

private:
    bool canStart(const QueueItem& item) const;
    bool threadCanStart() const;
    void begin(const QueueItem& item);
    void end(bool barrier);
    void execute(QueueItem& item);
    void workerLoop();
    void spawnIfNeeded();

    const std::string label_;
    const bool concurrent_;
    const std::size_t width_;
    const std::shared_ptr<Clock> clock_;
    const bool pumped_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<QueueItem> pending_;
    std::size_t running_ = 0;
    bool barrierRunning_ = false;
    std::vector<std::thread> workers_;
    std::size_t liveWorkers_ = 0;
    std::size_t busyWorkers_ = 0;
    bool stopping_ = false;
    bool closed_ = false;
    std::function<void()> wakeUpHandler_;
};

// Owns a queue's threads: the last DispatchQueue handle going away shuts the queue down.
class QueueOwner {
public:
    explicit QueueOwner(std::shared_ptr<QueueCore> core) : core_(std::move(core)) {}
    ~QueueOwner() { core_->shutdown(false); }
    QueueOwner(const QueueOwner&) = delete;
    QueueOwner& operator=(const QueueOwner&) = delete;
    const std::shared_ptr<QueueCore>& core() const { return core_; }

private:
    std::shared_ptr<QueueCore> core_;
};

} // namespace Platform::detail
