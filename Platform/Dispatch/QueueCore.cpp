#include "Platform/Dispatch/QueueCore.h"

#include <algorithm>
#include <exception>

#include "Platform/Dispatch/DispatchTypes.h"
#include "Platform/Dispatch/ThreadJoiner.h"
#include "Platform/Log/Log.h"

namespace Platform::detail {

namespace {

// The queues this thread is running items of, innermost last.
thread_local std::vector<const QueueCore*> currentQueues;

struct CurrentQueueScope {
    explicit CurrentQueueScope(const QueueCore* core) { currentQueues.push_back(core); }
    ~CurrentQueueScope() { currentQueues.pop_back(); }
};

std::shared_ptr<Logger> logger() {
    static const auto instance = Log::logger("Dispatch");
    return instance;
}

} // namespace

GroupLease& GroupLease::operator=(GroupLease&& other) noexcept {
    if (this != &other) {
        release();
        group_ = std::move(other.group_);
        other.group_.reset();
    }
    return *this;
}

void GroupLease::release() noexcept {
    if (!group_)
        return;
    auto group = std::move(*group_);
    group_.reset();
    try {
        group.leave();
    } catch (const std::exception& e) {
        logger()->error("Leaving a dispatch group failed: {}", e.what());
    }
}

QueueCore::QueueCore(std::string label, bool concurrent, std::size_t width, std::shared_ptr<Clock> clock,
                     bool pumped)
    : label_(std::move(label)), concurrent_(concurrent), width_(std::max<std::size_t>(1, width)),
      clock_(std::move(clock)), pumped_(pumped) {}

QueueCore::~QueueCore() {
    // Owners join the workers before the last reference goes; this is a last line of defence.
    for (auto& t : workers_)
        if (t.joinable())
            t.join();
}

bool QueueCore::isCurrent() const {
    return std::find(currentQueues.begin(), currentQueues.end(), this) != currentQueues.end();
}

const QueueCore* QueueCore::innermostCurrent() {
    return currentQueues.empty() ? nullptr : currentQueues.back();
}

bool QueueCore::canStart(const QueueItem& item) const {
    if (barrierRunning_)
        return false;
    if (item.barrier && width_ > 1)
        return running_ == 0;
    return running_ < width_;
}

bool QueueCore::threadCanStart() const {
    return !pending_.empty() && pending_.front().ticket == nullptr && canStart(pending_.front());
}

void QueueCore::begin(const QueueItem& item) {
    if (item.barrier && width_ > 1)
        barrierRunning_ = true;
    else
        ++running_;
}

void QueueCore::end(bool barrier) {
    if (barrier && width_ > 1)
        barrierRunning_ = false;
    else
        --running_;
}

void QueueCore::execute(QueueItem& item) {
    {
        CurrentQueueScope scope(this);
        try {
            item.work();
        } catch (const std::exception& e) {
            logger()->error("Uncaught exception in work on queue \"{}\": {}", label_, e.what());
        } catch (...) {
            logger()->error("Uncaught exception in work on queue \"{}\"", label_);
        }
        // Captured state goes while the item still counts as running.
        item.work = nullptr;
    }
    item.lease.release();
}

void QueueCore::enqueue(QueueItem item) {
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(mutex_);
        if (closed_ && liveWorkers_ == 0 && !pumped_)
            return; // dropped; the lease leaves its group
        pending_.push_back(std::move(item));
        if (!pumped_)
            spawnIfNeeded();
        wakeUp = wakeUpHandler_;
        // Under the lock: once it is released the item may run and drop the last owner of this queue.
        cv_.notify_all();
    }
    if (wakeUp)
        wakeUp();
}

void QueueCore::spawnIfNeeded() {
    if (stopping_)
        return;
    while (liveWorkers_ < width_ && pending_.size() > liveWorkers_ - busyWorkers_) {
        ++liveWorkers_;
        workers_.emplace_back([this] { workerLoop(); });
    }
}

void QueueCore::workerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return threadCanStart() || (stopping_ && pending_.empty()); });
        if (!threadCanStart())
            break; // stopping with nothing left
        QueueItem item = std::move(pending_.front());
        pending_.pop_front();
        begin(item);
        ++busyWorkers_;
        if (!pending_.empty())
            cv_.notify_all();
        lock.unlock();
        const bool barrier = item.barrier;
        execute(item);
        lock.lock();
        end(barrier);
        --busyWorkers_;
        cv_.notify_all();
    }
    --liveWorkers_;
}

void QueueCore::runSync(bool barrier, const std::function<void()>& work) {
    if (isCurrent()) {
        // A plain item on a concurrent queue already holds one of its slots
        // and cannot be overtaken by a barrier, so it may simply run inline.
        if (width_ > 1 && !barrier) {
            CurrentQueueScope scope(this);
            work();
            return;
        }
        throw DispatchError(DispatchError::Code::deadlock,
                            "sync onto queue \"" + label_ + "\" from its own work would deadlock.");
    }
    SyncTicket ticket;
    std::unique_lock lock(mutex_);
    pending_.push_back(QueueItem{nullptr, barrier, &ticket, {}});
    cv_.wait(lock, [&] { return pending_.front().ticket == &ticket && canStart(pending_.front()); });
    begin(pending_.front());
    pending_.pop_front();
    cv_.notify_all();
    lock.unlock();

    std::exception_ptr error;
    {
        CurrentQueueScope scope(this);
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
    }
    lock.lock();
    end(barrier);
    cv_.notify_all();
    lock.unlock();
    if (error)
        std::rethrow_exception(error);
}

std::size_t QueueCore::joinWorkers() {
    {
        std::lock_guard lock(mutex_);
        if (pumped_ || closed_)
            return 0;
    }
    return shutdown(true);
}

std::size_t QueueCore::shutdown(bool reopen) {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (!reopen)
            closed_ = true;
        threads = std::move(workers_);
        workers_.clear();
    }
    cv_.notify_all();
    const auto self = std::this_thread::get_id();
    const bool onOwnThread =
        std::any_of(threads.begin(), threads.end(), [&](const std::thread& t) { return t.get_id() == self; });
    if (onOwnThread) {
        // The last handle went away inside one of our own items: a thread cannot join itself.
        joinLater(std::move(threads), shared_from_this());
        return 0;
    }
    for (auto& t : threads)
        t.join();
    if (reopen) {
        std::lock_guard lock(mutex_);
        // A queue closed meanwhile (its last handle went) stays stopping: a worker of its own may
        // still be finishing, and must see that it is to end.
        if (!closed_) {
            stopping_ = false;
            if (!pending_.empty())
                spawnIfNeeded();
        }
    }
    return threads.size();
}

std::size_t QueueCore::drain(const std::function<bool()>& stopEarly) {
    if (isCurrent())
        throw DispatchError(DispatchError::Code::deadlock,
                            "queue \"" + label_ + "\" cannot be pumped from its own work.");
    std::size_t count = 0;
    std::unique_lock lock(mutex_);
    while (!pending_.empty()) {
        if (!threadCanStart()) {
            // A sync caller is about to take the head, or is running it.
            cv_.wait(lock);
            continue;
        }
        QueueItem item = std::move(pending_.front());
        pending_.pop_front();
        begin(item);
        if (!pending_.empty())
            cv_.notify_all();
        lock.unlock();
        const bool barrier = item.barrier;
        execute(item);
        lock.lock();
        end(barrier);
        cv_.notify_all();
        ++count;
        if (stopEarly) {
            lock.unlock();
            if (stopEarly())
                return count;
            lock.lock();
        }
    }
    return count;
}

bool QueueCore::pump(const std::function<bool()>& done,
                     std::optional<std::chrono::steady_clock::time_point> deadline,
                     const std::atomic<bool>* stop) {
    // Conditions that other threads change without posting here are re-checked this often.
    constexpr auto poll = std::chrono::milliseconds(5);
    for (;;) {
        drain(done);
        if (done && done())
            return true;
        if (stop && stop->load())
            break;
        auto now = std::chrono::steady_clock::now();
        if (deadline && now >= *deadline)
            break;
        auto wakeAt = now + poll;
        if (deadline && *deadline < wakeAt)
            wakeAt = *deadline;
        std::unique_lock lock(mutex_);
        cv_.wait_until(lock, wakeAt, [&] { return threadCanStart() || (stop && stop->load()); });
    }
    return done && done();
}

void QueueCore::wakePumps() {
    { std::lock_guard lock(mutex_); }
    cv_.notify_all();
}

void QueueCore::setWakeUpHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    wakeUpHandler_ = std::move(handler);
}

} // namespace Platform::detail
