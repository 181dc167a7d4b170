#include "Platform/Dispatch/Clock.h"

#include "Platform/Dispatch/CancellationWakeUp.h"
#include "Platform/Dispatch/DispatchRuntime.h"

namespace Platform {

std::shared_ptr<Clock> Clock::standard() {
    return detail::DispatchRuntime::instance().clock();
}

// MARK: WakeUpList

Clock::WakeUpId WakeUpList::add(Clock::TimePoint deadline, Clock::Callback callback) {
    auto id = nextId_++;
    byDeadline_.emplace(Key{deadline, id}, std::move(callback));
    deadlines_.emplace(id, deadline);
    return id;
}

bool WakeUpList::remove(Clock::WakeUpId id, Clock::Callback& removed) {
    auto it = deadlines_.find(id);
    if (it == deadlines_.end())
        return false;
    auto node = byDeadline_.find(Key{it->second, id});
    removed = std::move(node->second);
    byDeadline_.erase(node);
    deadlines_.erase(it);
    return true;
}

Clock::Callback WakeUpList::takeEarliest() {
    auto it = byDeadline_.begin();
    auto callback = std::move(it->second);
    deadlines_.erase(it->first.second);
    byDeadline_.erase(it);
    return callback;
}

void WakeUpList::clear() {
    byDeadline_.clear();
    deadlines_.clear();
}

// MARK: SteadyClock

SteadyClock::~SteadyClock() {
    stop();
}

Clock::WakeUpId SteadyClock::wakeAt(TimePoint deadline, Callback callback) {
    std::lock_guard lock(mutex_);
    auto id = pending_.add(deadline, std::move(callback));
    if (!thread_.joinable()) {
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
    }
    cv_.notify_all();
    return id;
}

bool SteadyClock::cancelWakeUp(WakeUpId id) {
    Callback dropped;
    std::lock_guard lock(mutex_);
    return pending_.remove(id, dropped);
}

void SteadyClock::stop() {
    std::thread thread;
    WakeUpList dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        std::swap(dropped, pending_);
        thread = std::move(thread_);
    }
    cv_.notify_all();
    if (thread.joinable())
        thread.join();
    // Callbacks may own queues; release them outside the lock.
    dropped.clear();
}

void SteadyClock::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (pending_.empty()) {
            cv_.wait(lock);
            continue;
        }
        auto deadline = pending_.earliest();
        if (deadline > now()) {
            cv_.wait_until(lock, deadline);
            continue;
        }
        auto callback = pending_.takeEarliest();
        lock.unlock();
        callback();
        callback = nullptr;
        lock.lock();
    }
}

// MARK: ManualClock

ManualClock::ManualClock(TimePoint start) : now_(start) {}

Clock::TimePoint ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

Clock::WakeUpId ManualClock::wakeAt(TimePoint deadline, Callback callback) {
    std::lock_guard lock(mutex_);
    return pending_.add(deadline, std::move(callback));
}

bool ManualClock::cancelWakeUp(WakeUpId id) {
    Callback dropped;
    std::lock_guard lock(mutex_);
    return pending_.remove(id, dropped);
}

void ManualClock::advance(Duration by) {
    std::unique_lock lock(mutex_);
    const auto target = now_ + (by < Duration::zero() ? Duration::zero() : by);
    while (!pending_.empty() && pending_.earliest() <= target) {
        if (pending_.earliest() > now_)
            now_ = pending_.earliest();
        auto callback = pending_.takeEarliest();
        lock.unlock();
        callback();
        callback = nullptr;
        lock.lock();
    }
    now_ = target;
}

std::size_t ManualClock::pendingWakeUps() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

namespace {
struct SleepState {
    std::mutex mutex;
    std::condition_variable cv;
    bool due = false;
};
} // namespace

bool sleepFor(Clock& clock, Clock::Duration duration, const CancellationToken& token) {
    if (token.isCancelled())
        return false;
    auto state = std::make_shared<SleepState>();
    const auto id = clock.wakeAt(clock.now() + duration, [state] {
        {
            std::lock_guard lock(state->mutex);
            state->due = true;
        }
        state->cv.notify_all();
    });
    {
        detail::CancellationWakeUp<SleepState> wakeUp(token, state);
        std::unique_lock lock(state->mutex);
        state->cv.wait(lock, [&] { return state->due || token.isCancelled(); });
    }
    if (state->due)
        return true;
    clock.cancelWakeUp(id);
    return false;
}

} // namespace Platform
