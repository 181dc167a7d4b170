#pragma once

// Work queues in the manner of Grand Central Dispatch.
//
// A DispatchQueue runs closures in order (serial) or side by side
// (concurrent, with barrier items for exclusive writes). The types here are
// handles with reference semantics: copies of a queue, group, semaphore, work
// item or timer all refer to one object, which lives while any copy refers to
// it (a timer also keeps its queue).
//
//   DispatchQueue state("io.tavik.catalog.state", DispatchQueue::Attributes::concurrent);
//   state.async(DispatchWorkItemFlags::barrier, [&] { cache.insert(key, value); });   // write
//   auto hit = state.sync([&] { return cache.find(key); });                           // read
//
// Lifetime: a queue lives while a handle to it exists; the last handle going
// away runs the work already queued, drops work still waiting for a deadline
// and joins the threads. Keep a queue as a member declared after what its work
// uses, so it stops first.
//
// Threads: every queue starts its own threads on demand (one for a serial
// queue, up to maxConcurrency() for a concurrent one) and keeps them until it
// goes away; then it finishes the work already queued and joins them.
// shutdownDispatch() joins the threads of every queue, the global queue's
// included, so that a process-wide queue holds none past the end. The main queue has no threads: a run loop
// pumps it (see RunLoop.h).
//
// Time: asyncAfter and timers read the queue's Clock; pass a ManualClock to
// drive them from tests.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Dispatch/DispatchTypes.h"
#include "Platform/Dispatch/DispatchWorkItem.h"

namespace Platform {

namespace detail {
class QueueOwner;
class QueueCore;
} // namespace detail

class DispatchQueue {
public:
    enum class Attributes { serial, concurrent };

    // `label` is kept as given ("io.tavik.something") for logs and
    // diagnostics. `clock` defaults to Clock::standard(). `maxConcurrency`
    // bounds a concurrent queue's threads (0: the machine's cores, at least 2).
    explicit DispatchQueue(std::string label, Attributes attributes = Attributes::serial,
                           std::shared_ptr<Clock> clock = nullptr, std::size_t maxConcurrency = 0);

    // The queue of the application's main thread, run by RunLoop::main().
    static DispatchQueue main();
    // The process-wide concurrent queue, bounded to the machine's cores.
    static DispatchQueue global();

    const std::string& label() const;
    bool isConcurrent() const;
    // 1 for a serial queue.
    std::size_t maxConcurrency() const;
    const std::shared_ptr<Clock>& clock() const;

    // MARK: Submitting work

    // Queues `work` and returns at once. Exceptions escaping `work` are logged
    // and dropped. Work queued while the queue shuts down still runs; work
    // arriving after its threads are gone is dropped.
    void async(std::function<void()> work) const;
    void async(DispatchWorkItemFlags flags, std::function<void()> work) const;
    // Enters `group` now and leaves it when `work` has run (or was dropped).
    void async(const DispatchGroup& group, std::function<void()> work) const;
    void async(const DispatchGroup& group, DispatchWorkItemFlags flags, std::function<void()> work) const;
    // Runs the item unless it is cancelled by the time it starts; the item's flags apply.
    void async(const DispatchWorkItem& item) const;

    // Runs `work` on this queue, after the work queued before it, and returns
    // its result (exceptions pass through to the caller). The calling thread
    // blocks and runs the work itself, so sync onto another queue cannot
    // starve for threads.
    //
    // From a thread already running on this queue (including through nested
    // syncs) a sync onto a serial queue, a barrier sync, or a sync onto the
    // main queue would wait for itself: it throws DispatchError(deadlock)
    // instead. A plain sync onto the concurrent queue one is running on runs
    // inline. A sync onto the main queue from another thread waits until the
    // run loop has worked through the items queued before it.
    template <typename F> auto sync(F&& work) const -> std::invoke_result_t<F&> {
        return sync(DispatchWorkItemFlags::none, std::forward<F>(work));
    }
    template <typename F> auto sync(DispatchWorkItemFlags flags, F&& work) const -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            syncImpl(flags, [&] { work(); });
        } else {
            std::optional<R> result;
            syncImpl(flags, [&] { result.emplace(work()); });
            return std::move(*result);
        }
    }

    // Queues `work` when the queue's clock reaches `deadline`. Work still
    // waiting for its deadline when the queue goes away is dropped.
    void asyncAfter(DispatchTime deadline, std::function<void()> work) const;
    void asyncAfter(DispatchTime deadline, const DispatchWorkItem& item) const;
    // Queues `work` after `delay` from the clock's now().
    void asyncAfter(DispatchTimeInterval delay, std::function<void()> work) const;

    // MARK: Where am I?

    // True while this thread runs work of this queue (also inside a nested
    // sync onto another queue). Use it to skip a sync that would deadlock.
    bool isCurrent() const;
    // The label of the queue whose work this thread runs, or "" outside any queue.
    static std::string currentLabel();

    bool operator==(const DispatchQueue& other) const { return owner_ == other.owner_; }

private:
    friend class RunLoop;
    explicit DispatchQueue(std::shared_ptr<detail::QueueOwner> owner);
    detail::QueueCore& core() const;
    void syncImpl(DispatchWorkItemFlags flags, const std::function<void()>& work) const;

    std::shared_ptr<detail::QueueOwner> owner_;
};

// Finishes the work queued on every queue and joins every dispatch thread
// (those of the global queue and of every other queue, the standard clock's,
// the thread reaper's); wake-ups still pending on the standard clock are
// dropped. The application's runtime calls it once at its end, from the main
// thread, after stopping what queues work; later use starts the threads again.
void shutdownDispatch();

} // namespace Platform
