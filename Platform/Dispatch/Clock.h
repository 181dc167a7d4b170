#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace Platform {

class CancellationToken;

// Monotonic time as the dispatch layer sees it, plus wake-ups at deadlines.
// Queues, timers, asyncAfter and the time-based reactive operators read time
// from a Clock, so tests drive time by hand with a ManualClock instead of
// sleeping.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::nanoseconds;
    using WakeUpId = std::uint64_t;
    using Callback = std::function<void()>;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;

    // Calls `callback` once when the clock reaches `deadline`: on the clock's
    // own thread for a real clock, inside advance() for a manual one. The
    // callback must be short and must not block; it hands work to a queue.
    virtual WakeUpId wakeAt(TimePoint deadline, Callback callback) = 0;

    // Drops a pending wake-up. False when it already ran, is running or is unknown.
    virtual bool cancelWakeUp(WakeUpId id) = 0;

    // The process-wide real clock that queues use unless told otherwise.
    static std::shared_ptr<Clock> standard();
};

// Pending wake-ups ordered by deadline (and by order of registration for equal deadlines).
class WakeUpList {
public:
    Clock::WakeUpId add(Clock::TimePoint deadline, Clock::Callback callback);
    // Removes a wake-up; its callback is handed back so the caller can drop it outside any lock.
    bool remove(Clock::WakeUpId id, Clock::Callback& removed);
    bool empty() const { return byDeadline_.empty(); }
    std::size_t size() const { return byDeadline_.size(); }
    Clock::TimePoint earliest() const { return byDeadline_.begin()->first.first; }
    // Removes and returns the earliest callback.
    Clock::Callback takeEarliest();
    void clear();

private:
    using Key = std::pair<Clock::TimePoint, Clock::WakeUpId>;
    std::map<Key, Clock::Callback> byDeadline_;
    std::unordered_map<Clock::WakeUpId, Clock::TimePoint> deadlines_;
    Clock::WakeUpId nextId_ = 1;
};

// std::chrono::steady_clock with one wake-up thread, started on first use and
// joined by stop() or the destructor.
class SteadyClock final : public Clock {
public:
    SteadyClock() = default;
    ~SteadyClock() override;
    SteadyClock(const SteadyClock&) = delete;
    SteadyClock& operator=(const SteadyClock&) = delete;

    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    WakeUpId wakeAt(TimePoint deadline, Callback callback) override;
    bool cancelWakeUp(WakeUpId id) override;

    // Drops pending wake-ups and joins the thread. The clock stays usable: the
    // next wakeAt starts a new thread. Must not be called from a callback.
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable cv_;
    WakeUpList pending_;
    std::thread thread_;
    bool stopping_ = false;
};

// A clock that only moves when told to. Wake-ups run on the thread calling
// advance(), in deadline order, each with now() equal to its deadline, so a
// repeating timer fires once per interval passed. Wake-ups already due run on
// the next advance() (advance(0) runs them).
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(1));

    TimePoint now() const override;
    WakeUpId wakeAt(TimePoint deadline, Callback callback) override;
    bool cancelWakeUp(WakeUpId id) override;

    // Moves time forward by `by`, running every wake-up due on the way.
    void advance(Duration by);
    std::size_t pendingWakeUps() const;

private:
    mutable std::mutex mutex_;
    TimePoint now_;
    WakeUpList pending_;
};

// Blocks the calling thread until `clock` has passed `duration` from now;
// false when `token` was cancelled first (then it returns at once).
bool sleepFor(Clock& clock, Clock::Duration duration, const CancellationToken& token);

} // namespace Platform
