/*
 * Exercises the dispatch queues, main queue, timers, work items, groups and semaphores, with real
 * threads throughout and a hand-driven clock where timing matters. The usual pattern is to submit
 * work, wait for it through a group, a semaphore or an empty sync, and then check what the work
 * recorded. That wait also lets plain variables written on a queue be read afterwards. Overlap
 * measures how many tasks ran at once, and Gate holds tasks until enough of them have met.
 * Time-outs of several seconds are there to end a hung test, not to measure speed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Process/CurrentProcess.h"
#include "tests/support/Eventually.h"

using namespace Platform;
using namespace std::chrono_literals;

namespace {

// Tracks how many tasks overlap.
struct Overlap {
    std::atomic<int> active{0};
    std::atomic<int> peak{0};
    // Raises the peak without a lock. When the exchange fails, `seen` is reloaded with the current
    // peak and the loop compares again: a task that counted 2 stops trying once another has
    // recorded 3, so the peak cannot go down.
    void enter() {
        int now = ++active;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    void leave() { --active; }
};

// Blocks until `count` parties arrived, or a generous time-out passed.
class Gate {
public:
    explicit Gate(int count) : count_(count) {}
    bool arriveAndWait() {
        std::unique_lock lock(mutex_);
        if (--count_ <= 0)
            cv_.notify_all();
        // The wait gives up the mutex so that the other parties can arrive, and the predicate
        // guards against spurious wake-ups. Once the count has reached 0 the gate stays open.
        // False means the 5 s passed first.
        return cv_.wait_for(lock, 5s, [&] { return count_ <= 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    // Parties still to come, guarded by mutex_; it drops below 0 when more arrive than expected.
    int count_;
};

// An empty sync runs after the work submitted before it on a serial queue, so its return means
// that work is finished. On a concurrent queue it would prove nothing about items still running;
// the callers here pass serial queues.
void waitFor(const DispatchQueue& queue) {
    queue.sync([] {});
}

} // namespace

// MARK: Serial queues

TEST(DispatchQueueTest, SerialQueueRunsInSubmissionOrderOneAtATime) {
    DispatchQueue queue("io.tavik.test.serial");
    Overlap overlap;
    // A plain vector without a lock: it depends on the queue running one item at a time, and is
    // read after waitFor() returns.
    std::vector<int> order;
    for (int i = 0; i < 200; ++i)
        queue.async([&, i] {
            overlap.enter();
            order.push_back(i);
            overlap.leave();
        });
    waitFor(queue);
    ASSERT_EQ(order.size(), 200u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(overlap.peak.load(), 1);
    EXPECT_EQ(queue.label(), "io.tavik.test.serial");
    EXPECT_EQ(queue.maxConcurrency(), 1u);
}

TEST(DispatchQueueTest, SyncRunsAfterEarlierWorkAndReturnsItsResult) {
    DispatchQueue queue("io.tavik.test.sync");
    std::vector<int> order;
    queue.async([&] {
        // The pause gives a sync that wrongly overtook the earlier item time to record its 2
        // first.
        std::this_thread::sleep_for(2ms);
        order.push_back(1);
    });
    int result = queue.sync([&] {
        order.push_back(2);
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // An exception thrown in synchronous work comes out at the caller. Asynchronous work has no
    // caller to receive it, so there the queue itself must survive it, as the next steps check.
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    // The queue keeps working after a throwing sync and a throwing async.
    queue.async([] { throw std::runtime_error("logged, not fatal"); });
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
}

TEST(DispatchQueueTest, SyncFromManyThreadsOntoOneSerialQueueStaysExclusive) {
    DispatchQueue queue("io.tavik.test.contended");
    Overlap overlap;
    // A plain int, so the queue is its only protection: 8 threads times 200 rounds must give 1600,
    // and lost increments would show as less.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                queue.sync([&] {
                    overlap.enter();
                    ++counter;
                    overlap.leave();
                });
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 1600);
    EXPECT_EQ(overlap.peak.load(), 1);
}

TEST(DispatchQueueTest, ReentrantSyncThrowsInsteadOfDeadlocking) {
    DispatchQueue serial("io.tavik.test.a");
    DispatchQueue other("io.tavik.test.b");
    DispatchQueue concurrent("io.tavik.test.c", DispatchQueue::Attributes::concurrent, nullptr, 2);

    struct Case {
        const char* name;
        std::function<void()> attempt;
        bool throws;
    };
    // The throwing rows would wait in a circle. Going through another queue does not help, because
    // the first queue stays blocked until the inner call returns. A barrier on the item's own
    // concurrent queue would wait for the very item that is waiting for it. A plain sync there has
    // no such wait, so it may run inline.
    std::vector<Case> cases = {
        {"serial onto itself", [&] { serial.sync([&] { serial.sync([] {}); }); }, true},
        {"serial via another queue", [&] { serial.sync([&] { other.sync([&] { serial.sync([] {}); }); }); },
         true},
        {"async work syncing onto its own serial queue",
         [&] {
             // Work submitted with async cannot throw to the test, so the error is carried out by
             // hand and rethrown after waitFor() has made sure the item ended.
             std::exception_ptr error;
             serial.async([&] {
                 try {
                     serial.sync([] {});
                 } catch (...) {
                     error = std::current_exception();
                 }
             });
             waitFor(serial);
             if (error)
                 std::rethrow_exception(error);
         },
         true},
        {"barrier onto own concurrent queue",
         [&] { concurrent.sync([&] { concurrent.sync(DispatchWorkItemFlags::barrier, [] {}); }); }, true},
        {"plain sync onto own concurrent queue runs inline",
         [&] { concurrent.sync([&] { concurrent.sync([] {}); }); }, false},
        {"serial onto a different queue", [&] { serial.sync([&] { other.sync([] {}); }); }, false},
    };
    for (auto& c : cases) {
        if (c.throws) {
            try {
                c.attempt();
                ADD_FAILURE() << c.name << ": no error";
            } catch (const DispatchError& e) {
                // The error must come through the nested syncs with its type and code intact; an
                // exception of another type would escape this handler and fail the test.
                EXPECT_EQ(e.code(), DispatchError::Code::deadlock) << c.name;
            }
        } else {
            EXPECT_NO_THROW(c.attempt()) << c.name;
        }
    }
}

TEST(DispatchQueueTest, CurrentQueueChecks) {
    DispatchQueue a("io.tavik.test.current.a");
    DispatchQueue b("io.tavik.test.current.b");
    EXPECT_FALSE(a.isCurrent());
    EXPECT_EQ(DispatchQueue::currentLabel(), "");
    a.sync([&] {
        EXPECT_TRUE(a.isCurrent());
        EXPECT_FALSE(b.isCurrent());
        EXPECT_EQ(DispatchQueue::currentLabel(), "io.tavik.test.current.a");
        b.sync([&] {
            EXPECT_TRUE(a.isCurrent()); // still blocked on a: syncing onto it would deadlock
            EXPECT_TRUE(b.isCurrent());
            // The label names the innermost queue, while isCurrent() is true for the outer queues
            // still blocked in the chain as well.
            EXPECT_EQ(DispatchQueue::currentLabel(), "io.tavik.test.current.b");
        });
    });
    bool onQueue = false;
    a.async([&] { onQueue = a.isCurrent(); });
    waitFor(a);
    EXPECT_TRUE(onQueue);
    // Copies are the same queue.
    DispatchQueue copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_FALSE(copy == b);
}

// MARK: Concurrent queues and barriers

TEST(DispatchQueueTest, ConcurrentQueueRunsItemsSideBySide) {
    DispatchQueue queue("io.tavik.test.parallel", DispatchQueue::Attributes::concurrent, nullptr, 3);
    // The gate opens when three items are inside at the same moment. A queue that ran them one
    // after another would leave the first waiting until its time-out, and `met` would fall short
    // of 3.
    Gate gate(3);
    std::atomic<int> met{0};
    DispatchGroup group;
    for (int i = 0; i < 3; ++i)
        queue.async(group, [&] {
            if (gate.arriveAndWait())
                ++met;
        });
    ASSERT_EQ(group.wait(5s), DispatchTimeoutResult::success);
    EXPECT_EQ(met.load(), 3);
}

TEST(DispatchQueueTest, BarrierRunsAloneBetweenEarlierAndLaterItems) {
    for (bool syncBarrier : {false, true}) {
        SCOPED_TRACE(syncBarrier ? "sync barrier" : "async barrier");
        DispatchQueue queue("io.tavik.test.barrier", DispatchQueue::Attributes::concurrent, nullptr, 4);
        Overlap readers;
        std::atomic<int> before{0}, after{0};
        std::atomic<bool> barrierSawReaders{false}, barrierSawMissing{false}, laterSawNoBarrier{false};
        std::atomic<bool> barrierDone{false};
        DispatchGroup group;
        // Counts itself done after leaving, so a count of 20 means that 20 readers are out of the
        // overlap count too. The barrier's checks depend on that order.
        auto read = [&](std::atomic<int>& done) {
            readers.enter();
            // Hold on until a second reader ran alongside, so overlap is shown
            // however the threads are scheduled; a queue that serialises fails here.
            const auto giveUp = std::chrono::steady_clock::now() + 5s;
            // The peak does not fall again, so once two readers have met, later ones pass without
            // waiting.
            while (readers.peak.load() < 2 && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(50us);
            std::this_thread::sleep_for(200us);
            readers.leave();
            ++done;
        };
        for (int i = 0; i < 20; ++i)
            queue.async(group, [&] { read(before); });
        auto barrier = [&] {
            if (readers.active.load() != 0)
                barrierSawReaders = true;
            if (before.load() != 20)
                barrierSawMissing = true;
            // The second look after a pause catches an item that was started while the barrier was
            // still running, which the check on entry would miss.
            std::this_thread::sleep_for(1ms);
            if (readers.active.load() != 0)
                barrierSawReaders = true;
            barrierDone = true;
        };
        // The synchronous form holds this thread until the barrier is done, so the later items are
        // submitted afterwards. With the asynchronous form they are queued behind a barrier that
        // may not have started, and the queue has to hold them back.
        if (syncBarrier)
            queue.sync(DispatchWorkItemFlags::barrier, barrier);
        else
            queue.async(group, DispatchWorkItemFlags::barrier, barrier);
        for (int i = 0; i < 20; ++i)
            queue.async(group, [&] {
                if (!barrierDone)
                    laterSawNoBarrier = true;
                read(after);
            });
        ASSERT_EQ(group.wait(5s), DispatchTimeoutResult::success);
        EXPECT_FALSE(barrierSawReaders);
        EXPECT_FALSE(barrierSawMissing);
        EXPECT_FALSE(laterSawNoBarrier);
        EXPECT_EQ(after.load(), 20);
        EXPECT_GT(readers.peak.load(), 1); // the readers did overlap
    }
}

TEST(DispatchQueueTest, GlobalQueueIsConcurrentAndBoundedToTheCores) {
    auto global = DispatchQueue::global();
    // hardware_concurrency() may return 0 when the number is unknown, so at least 1 is assumed.
    const auto cores = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_TRUE(global.isConcurrent());
    EXPECT_EQ(global.maxConcurrency(), cores);
    Overlap overlap;
    DispatchGroup group;
    // Three times as many items as cores puts pressure on the limit: with 8 cores, 24 items
    // compete for 8 places.
    for (unsigned i = 0; i < cores * 3; ++i)
        global.async(group, [&] {
            overlap.enter();
            std::this_thread::sleep_for(500us);
            overlap.leave();
        });
    ASSERT_EQ(group.wait(10s), DispatchTimeoutResult::success);
    // An upper bound, not an equality, since the scheduler does not promise that every place is
    // taken at the same moment.
    EXPECT_LE(overlap.peak.load(), static_cast<int>(cores));
    EXPECT_EQ(DispatchQueue::global(), global);
}

TEST(DispatchQueueTest, DestroyingAQueueFinishesQueuedWork) {
    std::atomic<int> ran{0};
    {
        DispatchQueue queue("io.tavik.test.dying");
        for (int i = 0; i < 50; ++i)
            queue.async([&] {
                std::this_thread::sleep_for(20us);
                ++ran;
            });
    }
    // The counter lives outside the block, so it is read after the queue's destructor has
    // returned. All 50 items must have run by then without an explicit wait.
    EXPECT_EQ(ran.load(), 50);
}

TEST(DispatchQueueTest, LastHandleReleasedInsideItsOwnWorkDoesNotHang) {
    DispatchSemaphore go(0), done(0);
    {
        auto queue = std::make_unique<DispatchQueue>("io.tavik.test.self");
        // The item owns a handle to the queue it runs on. It waits for `go` so that the outer
        // handle is released first; the reset then drops the last one on the queue's thread, where
        // a destructor joining that thread would wait for itself.
        queue->async([handle = std::make_shared<DispatchQueue>(*queue), go, done]() mutable {
            go.wait(5s);
            handle.reset(); // the last handle goes away on the queue's own thread
            done.signal();
        });
        queue.reset();
    }
    go.signal();
    EXPECT_EQ(done.wait(5s), DispatchTimeoutResult::success);
}

TEST(DispatchQueueTest, ShutdownEndsWhileQueuesGoAwayOnTheirOwnThreads) {
    // Threads of queues released inside their own work are handed over for
    // joining while shutdown joins the threads it already has.
    for (int round = 0; round < 40; ++round) {
        constexpr int queues = 4;
        DispatchSemaphore go(0), finished(0);
        for (int q = 0; q < queues; ++q) {
            // This handle goes at the end of the loop body, leaving the queue alive through the
            // handle inside its own work.
            auto queue = std::make_unique<DispatchQueue>("io.tavik.test.orphan");
            queue->async([handle = std::make_shared<DispatchQueue>(*queue), go, finished]() mutable {
                go.wait(5s);
                handle.reset(); // the last handle goes away on the queue's own thread
                finished.signal();
            });
        }
        // Shared with the thread, so the semaphore still exists if the thread has to be detached
        // and outlives the test.
        auto stopped = std::make_shared<DispatchSemaphore>(0);
        std::thread stopper([stopped] {
            shutdownDispatch();
            stopped->signal();
        });
        // Released while the stopper may already be in shutdownDispatch(), so that queues end at
        // varying points of the shutdown over the 40 rounds.
        for (int q = 0; q < queues; ++q)
            go.signal();
        for (int q = 0; q < queues; ++q)
            ASSERT_EQ(finished.wait(10s), DispatchTimeoutResult::success) << "round " << round;
        if (stopped->wait(20s) != DispatchTimeoutResult::success) {
            // Destroying a std::thread that is still joinable ends the process, so it is detached
            // before FAIL() leaves the test.
            stopper.detach();
            FAIL() << "shutdown did not end in round " << round;
        }
        stopper.join();
    }
    shutdownDispatch(); // and once more with nothing left to join
}

TEST(DispatchQueueTest, ShutdownFinishesGlobalWorkAndTheGlobalQueueRestarts) {
    std::atomic<int> ran{0};
    for (int i = 0; i < 40; ++i)
        DispatchQueue::global().async([&] {
            std::this_thread::sleep_for(50us);
            ++ran;
        });
    shutdownDispatch();
    EXPECT_EQ(ran.load(), 40);
    // The first use after a shutdown has to bring up new threads; without them this sync would not
    // return.
    EXPECT_EQ(DispatchQueue::global().sync([] { return 5; }), 5);
    DispatchGroup group;
    DispatchQueue::global().async(group, [&] { ++ran; });
    EXPECT_EQ(group.wait(5s), DispatchTimeoutResult::success);
    EXPECT_EQ(ran.load(), 41);
}

TEST(DispatchQueueTest, ShutdownJoinsTheThreadsOfQueuesThatOutliveItAndTheyStillWork) {
    // A process-wide queue (a static one) is never released: shutdown must reach its threads.
    shutdownDispatch();
    // Taken after a shutdown, so worker threads left by earlier tests do not raise the baseline.
    const auto before = CurrentProcess::threadCount();
    DispatchQueue serial("io.tavik.test.kept");
    DispatchQueue concurrent("io.tavik.test.kept.concurrent", DispatchQueue::Attributes::concurrent);
    std::atomic<int> ran{0};
    DispatchGroup group;
    for (int i = 0; i < 8; ++i) {
        serial.async(group, [&] { ++ran; });
        concurrent.async(group, [&] {
            // What finishes on one queue may hand work to another while shutdown runs.
            serial.async([&] { ++ran; });
            ++ran;
        });
    }
    // The group does not track the serial items submitted from inside the concurrent ones, so some
    // may still be pending here. The shutdown has to finish them: 8 rounds of 3 increments give
    // 24.
    ASSERT_EQ(group.wait(5s), DispatchTimeoutResult::success);
    EXPECT_GT(CurrentProcess::threadCount(), before);
    shutdownDispatch();
    EXPECT_EQ(ran.load(), 24);
    // Polled rather than read once, so a thread that takes a moment to disappear from the count
    // does not fail the test.
    EXPECT_TRUE(QuilloTest::eventually([&] { return CurrentProcess::threadCount() == before; }))
        << CurrentProcess::threadCount() << " threads, " << before << " before";
    // The handles stay usable after the shutdown: new work starts threads again, and one more item
    // brings the count to 25.
    EXPECT_EQ(serial.sync([] { return 5; }), 5);
    serial.async(group, [&] { ++ran; });
    EXPECT_EQ(group.wait(5s), DispatchTimeoutResult::success);
    EXPECT_EQ(ran.load(), 25);
}

// MARK: Main queue

TEST(MainQueueTest, WorkRunsOnlyWhenPumpedOnThePumpingThread) {
    auto main = DispatchQueue::main();
    // Clears work that earlier tests may have left on the shared main queue, which would upset the
    // counts below.
    drainMainQueue();
    std::vector<int> order;
    std::thread::id ranOn;
    std::thread poster([&] {
        for (int i = 0; i < 5; ++i)
            main.async([&, i] {
                order.push_back(i);
                ranOn = std::this_thread::get_id();
            });
    });
    // Joining first means the five items have been submitted, so an empty list proves they were
    // held back and not merely late.
    poster.join();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(drainMainQueue(), 5u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(drainMainQueue(), 0u);
}

TEST(MainQueueTest, DrainRunsWorkQueuedByWorkAndRejectsReentrantPumping) {
    auto main = DispatchQueue::main();
    std::vector<std::string> log;
    main.async([&] {
        log.push_back("first");
        EXPECT_TRUE(DispatchQueue::main().isCurrent());
        main.async([&] { log.push_back("queued by first"); });
        // Pumping from inside a pumped item is refused, and so is a sync onto the main queue,
        // which would wait for the item that is calling it.
        EXPECT_THROW(drainMainQueue(), DispatchError);
        EXPECT_THROW(main.sync([] {}), DispatchError);
    });
    // The drain carries on until the queue is empty, so the item added during the run is counted
    // as well.
    EXPECT_EQ(drainMainQueue(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "queued by first"}));
}

TEST(MainQueueTest, RunUntilPumpsWorkFromOtherThreads) {
    auto main = DispatchQueue::main();
    std::atomic<bool> mainSaw{false};
    DispatchQueue worker("io.tavik.test.worker");
    int answer = 0;
    worker.async([&] {
        // A background thread asks the main queue for a value while the main thread pumps.
        answer = main.sync([] { return DispatchQueue::main().isCurrent() ? 1 : -1; });
        // Posted after the answer has been stored, so once the flag is seen the plain int can be
        // read on this thread.
        main.async([&] { mainSaw = true; });
    });
    EXPECT_TRUE(runMainQueue([&] { return mainSaw.load(); }, 5s));
    EXPECT_EQ(answer, 1);
    // A condition that stays false ends the pumping at the time-out, and the result tells the two
    // endings apart.
    EXPECT_FALSE(runMainQueue([] { return false; }, 10ms));
}

TEST(MainQueueTest, RunLoopStopsOnRequestAndCallsTheWakeUpHandler) {
    auto main = DispatchQueue::main();
    std::atomic<int> wakeUps{0};
    RunLoop::main().setWakeUpHandler([&] { ++wakeUps; });
    int ran = 0;
    main.async([&] { ++ran; });
    main.async([&] {
        ++ran;
        RunLoop::main().stop();
    });
    RunLoop::main().run();
    // The handler refers to a local counter, so it is taken off the shared run loop before the
    // test ends.
    RunLoop::main().setWakeUpHandler(nullptr);
    EXPECT_EQ(ran, 2);
    // One call for each of the two submissions; stop() called from inside the loop adds none.
    EXPECT_EQ(wakeUps.load(), 2);
    // stop() from another thread ends an idle run().
    std::thread stopper([] {
        std::this_thread::sleep_for(5ms);
        // Nothing is queued this time, so the request itself has to wake the waiting loop.
        RunLoop::main().stop();
    });
    RunLoop::main().run();
    stopper.join();
}

// MARK: Time

TEST(ClockTest, AsyncAfterRunsAtTheDeadlineInDeadlineOrder) {
    // Time on this clock moves by advance() alone, so deadlines can be hit to the millisecond
    // without sleeping.
    auto clock = std::make_shared<ManualClock>();
    DispatchQueue queue("io.tavik.test.after", DispatchQueue::Attributes::serial, clock);
    std::vector<std::string> fired;
    const auto start = clock->now();
    queue.asyncAfter(start + 300ms, [&] { fired.push_back("300"); });
    queue.asyncAfter(start + 100ms, [&] { fired.push_back("100"); });
    // A duration counts from now. The clock has not moved, so this equals start + 200ms and falls
    // between the two deadlines given before it.
    queue.asyncAfter(200ms, [&] { fired.push_back("200"); });
    DispatchWorkItem cancelled([&] { fired.push_back("cancelled"); });
    queue.asyncAfter(start + 150ms, cancelled);
    cancelled.cancel();

    struct Step {
        std::chrono::milliseconds advance;
        std::vector<std::string> expected;
    };
    // The steps add up to 99, 100, 250 and 1250 ms. The first two pin the deadline of 100 to the
    // millisecond, and the third passes 150, where the cancelled item must stay silent.
    for (const auto& step : std::vector<Step>{
             {99ms, {}}, {1ms, {"100"}}, {150ms, {"100", "200"}}, {1000ms, {"100", "200", "300"}}}) {
        clock->advance(step.advance);
        // advance() puts the due work on the queue, which runs it on another thread, so the list
        // may be read after this wait.
        waitFor(queue);
        EXPECT_EQ(fired, step.expected) << "after +" << step.advance.count() << "ms";
    }
    EXPECT_EQ(clock->pendingWakeUps(), 0u);
    // A cancelled item counts as finished, so even a wait of zero succeeds.
    EXPECT_EQ(cancelled.wait(0ms), DispatchTimeoutResult::success);
}

TEST(ClockTest, DelayedWorkOfADestroyedQueueIsDropped) {
    auto clock = std::make_shared<ManualClock>();
    bool ran = false;
    {
        DispatchQueue queue("io.tavik.test.gone", DispatchQueue::Attributes::serial, clock);
        // Delayed work is not yet queued work: unlike items already submitted for running, it does
        // not hold up the destructor, and it has to take its wake-up off the clock.
        queue.asyncAfter(1s, [&] { ran = true; });
    }
    clock->advance(2s);
    EXPECT_FALSE(ran);
    EXPECT_EQ(clock->pendingWakeUps(), 0u);
}

TEST(ClockTest, SteadyClockWakesUpForRealDeadlines) {
    DispatchQueue queue("io.tavik.test.steady");
    DispatchSemaphore fired(0);
    const auto start = std::chrono::steady_clock::now();
    queue.asyncAfter(2ms, [fired] { fired.signal(); });
    ASSERT_EQ(fired.wait(5s), DispatchTimeoutResult::success);
    // A lower bound alone, since a busy machine may wake the thread later but it must not be woken
    // early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2ms);
}

TEST(ClockTest, SleepEndsWhenTheClockPassesTheDurationOrTheTokenIsCancelled) {
    auto clock = std::make_shared<ManualClock>();
    CancellationToken token;
    std::atomic<int> result{-1};
    std::thread sleeper([&] { result = sleepFor(*clock, 2s, token) ? 1 : 0; });
    // Waits until the sleeper has registered with the clock. Advancing sooner would let it count
    // its 2 s from a later start, and the two steps of 1 s would not end the sleep.
    while (clock->pendingWakeUps() == 0)
        std::this_thread::yield();
    clock->advance(1s);
    EXPECT_EQ(result.load(), -1); // the clock has not passed 2 s: advance() ran no wake-up
    clock->advance(1s);
    sleeper.join();
    EXPECT_EQ(result.load(), 1);

    std::thread cancelled([&] { result = sleepFor(*clock, 2s, token) ? 1 : 0; });
    while (clock->pendingWakeUps() == 0)
        std::this_thread::yield();
    // The clock stands still here, so cancellation is the one thing that can end this sleep. The
    // result 0 tells it from a sleep that ran its full time.
    token.cancel();
    cancelled.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(clock->pendingWakeUps(), 0u);
    EXPECT_FALSE(sleepFor(*clock, 1s, token)); // already cancelled: returns at once
}

TEST(DispatchSourceTimerTest, RepeatingTimerFiresOncePerIntervalAfterResume) {
    auto clock = std::make_shared<ManualClock>();
    DispatchQueue queue("io.tavik.test.timer", DispatchQueue::Attributes::serial, clock);
    int ticks = 0;
    DispatchSourceTimer timer(queue);
    timer.setEventHandler([&] { ++ticks; });
    timer.schedule(1s, 100ms);

    clock->advance(5s);
    waitFor(queue);
    EXPECT_EQ(ticks, 0) << "fired before resume()";

    // Replaces the earlier schedule and counts from the clock's present time, so the 5 s that went
    // by before resume() are not made up for.
    timer.schedule(1s);
    timer.resume();
    struct Step {
        std::chrono::milliseconds advance;
        int ticks;
    };
    // The steps reach 999, 1000, 3500 and 4000 ms, and the last adds nothing. A jump over several
    // intervals gives one event for each: from 1000 to 3500 the ticks go from 1 to 3.
    for (const auto& step : std::vector<Step>{{999ms, 0}, {1ms, 1}, {2500ms, 3}, {500ms, 4}, {0ms, 4}}) {
        clock->advance(step.advance);
        waitFor(queue);
        EXPECT_EQ(ticks, step.ticks) << "after +" << step.advance.count() << "ms";
    }

    timer.cancel();
    EXPECT_TRUE(timer.isCancelled());
    clock->advance(10s);
    waitFor(queue);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(clock->pendingWakeUps(), 0u);
}

TEST(DispatchSourceTimerTest, OneShotRescheduleAndReleaseCancel) {
    auto clock = std::make_shared<ManualClock>();
    DispatchQueue queue("io.tavik.test.timer2", DispatchQueue::Attributes::serial, clock);
    int fired = 0;
    {
        DispatchSourceTimer once(queue);
        once.setEventHandler([&] { ++fired; });
        // A point in time gives a single event, while the plain duration used for the timer below
        // repeats.
        once.schedule(clock->now() + 2s);
        once.resume();
        once.schedule(clock->now() + 4s); // replaces the first schedule
        // At 3 s the replaced deadline of 2 s has passed and the new one of 4 s has not, so an
        // event here would come from the old schedule.
        clock->advance(3s);
        waitFor(queue);
        EXPECT_EQ(fired, 0);
        clock->advance(10s);
        waitFor(queue);
        EXPECT_EQ(fired, 1);

        DispatchSourceTimer repeating(queue);
        // Adding 100 keeps the two timers apart in one number: 101 is one event from each.
        repeating.setEventHandler([&] { fired += 100; });
        repeating.schedule(1s);
        repeating.resume();
        clock->advance(1s);
        waitFor(queue);
        EXPECT_EQ(fired, 101);
    } // the last handles go: the repeating timer stops
    clock->advance(10s);
    waitFor(queue);
    // A timer still repeating would have added ten more events by now and made this 1101.
    EXPECT_EQ(fired, 101);
    EXPECT_EQ(clock->pendingWakeUps(), 0u);
}

TEST(DispatchSourceTimerTest, CancelFromTheHandlerStopsFurtherEvents) {
    auto clock = std::make_shared<ManualClock>();
    DispatchQueue queue("io.tavik.test.timer3", DispatchQueue::Attributes::serial, clock);
    DispatchSourceTimer timer(queue);
    int fired = 0;
    // Events of 1 s .. 4 s are all queued by one advance; cancelling in the second stops the rest.
    timer.setEventHandler([&] {
        if (++fired == 2)
            timer.cancel();
    });
    timer.schedule(1s);
    // Holding the serial queue during the advance makes the four events pile up behind this block.
    // The cancellation in the second then has to stop two events already waiting in the queue, not
    // just future wake-ups.
    queue.sync([&] {
        timer.resume();
        clock->advance(4s);
    });
    waitFor(queue);
    EXPECT_EQ(fired, 2);
}

// MARK: Work items and groups

TEST(DispatchWorkItemTest, CancelledItemDoesNotRun) {
    DispatchQueue queue("io.tavik.test.item");
    DispatchSemaphore hold(0);
    // Keeps the queue busy so that the second item is cancelled before its turn can come.
    queue.async([hold] { hold.wait(5s); });
    int ran = 0;
    DispatchWorkItem first([&] { ran += 1; });
    DispatchWorkItem second([&] { ran += 10; });
    queue.async(first);
    queue.async(second);
    second.cancel();
    hold.signal();
    EXPECT_EQ(first.wait(5s), DispatchTimeoutResult::success);
    EXPECT_EQ(second.wait(5s), DispatchTimeoutResult::success);
    waitFor(queue);
    // The items add 1 and 10, so the sum shows which of them ran.
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(second.isCancelled());
}

TEST(DispatchGroupTest, NotifyAndWaitFollowTheOutstandingTasks) {
    // Room for four items at once, so they can all be blocked on `release` together.
    DispatchQueue queue("io.tavik.test.group", DispatchQueue::Attributes::concurrent, nullptr, 4);
    DispatchQueue notifyQueue("io.tavik.test.group.notify");
    DispatchGroup group;
    DispatchSemaphore release(0);
    std::atomic<int> done{0};
    for (int i = 0; i < 4; ++i)
        queue.async(group, [&, release] {
            release.wait(5s);
            ++done;
        });
    group.enter(); // a task tracked by hand
    std::atomic<int> notifiedWith{-1};
    // Registered while tasks are open. The value it copies shows when it ran: earlier than the
    // last task, it would record less than 4.
    group.notify(notifyQueue, [&] { notifiedWith = done.load(); });

    EXPECT_EQ(group.wait(5ms), DispatchTimeoutResult::timedOut);
    // Four queued tasks and the one entered by hand. A wait that times out takes nothing off the
    // count.
    EXPECT_EQ(group.count(), 5);
    for (int i = 0; i < 4; ++i)
        release.signal();
    EXPECT_EQ(group.wait(5ms), DispatchTimeoutResult::timedOut); // the manual task is still open
    group.leave();
    ASSERT_EQ(group.wait(5s), DispatchTimeoutResult::success);
    // The notification runs on a queue of its own, so the group being done does not yet mean that
    // it has run.
    waitFor(notifyQueue);
    EXPECT_EQ(notifiedWith.load(), 4);

    // An empty group notifies at once; leave() without enter() is an error.
    bool immediate = false;
    group.notify(notifyQueue, [&] { immediate = true; });
    waitFor(notifyQueue);
    EXPECT_TRUE(immediate);
    EXPECT_THROW(group.leave(), DispatchError);
}

TEST(DispatchGroupTest, WaitEndsWithCancellation) {
    DispatchGroup group;
    group.enter();
    CancellationToken token;
    // The token is captured by value; copies share their state, so cancelling the copy reaches the
    // waiting thread.
    std::thread canceller([token] {
        std::this_thread::sleep_for(2ms);
        token.cancel();
    });
    EXPECT_THROW(group.wait(10s, token), CancellationError);
    canceller.join();
    group.leave();
    // The token is still cancelled, so this passes only if the group is looked at first. The
    // semaphore below decides the other way round.
    EXPECT_EQ(group.wait(0ms, token), DispatchTimeoutResult::success); // done beats cancelled
}

// MARK: Semaphores

TEST(DispatchSemaphoreTest, BoundsConcurrencyUnderContention) {
    DispatchSemaphore slots(2);
    Overlap overlap;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                ASSERT_EQ(slots.wait(10s), DispatchTimeoutResult::success);
                overlap.enter();
                // Gives other threads a chance to run while a unit is held, which makes an overrun
                // of the limit more likely to show.
                std::this_thread::yield();
                overlap.leave();
                slots.signal();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_LE(overlap.peak.load(), 2);
    // Every wait was matched by a signal, so both units must be back.
    EXPECT_EQ(slots.value(), 2);
}

TEST(DispatchSemaphoreTest, TimeOutsAndCancellationTakeNothing) {
    DispatchSemaphore semaphore(0);
    struct Case {
        const char* name;
        std::function<void()> wait;
    };
    CancellationToken cancelled;
    cancelled.cancel();
    std::vector<Case> cases = {
        {"time-out", [&] { EXPECT_EQ(semaphore.wait(1ms), DispatchTimeoutResult::timedOut); }},
        {"time-out with a live token",
         [&] { EXPECT_EQ(semaphore.wait(1ms, CancellationToken()), DispatchTimeoutResult::timedOut); }},
        {"already cancelled", [&] { EXPECT_THROW(semaphore.wait(10s, cancelled), CancellationError); }},
        {"cancelled while waiting",
         [&] {
             CancellationToken token;
             std::thread t([token] {
                 std::this_thread::sleep_for(2ms);
                 token.cancel();
             });
             EXPECT_THROW(semaphore.wait(10s, token), CancellationError);
             t.join();
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.wait();
        // A wait that gave up must leave the count as it was. A lasting claim would take it below
        // 0 and swallow the next signal.
        EXPECT_EQ(semaphore.value(), 0);
    }
    semaphore.signal();
    EXPECT_THROW(semaphore.wait(0ms, cancelled), CancellationError); // cancellation wins, unit stays
    EXPECT_EQ(semaphore.value(), 1);
    // The unit that the cancelled wait left behind can be taken at once, even with a wait of zero.
    EXPECT_EQ(semaphore.wait(0ms), DispatchTimeoutResult::success);
    EXPECT_THROW(DispatchSemaphore(-1), DispatchError);
}

TEST(DispatchSemaphoreTest, CountStaysExactWhenWaitersTimeOutAndAreCancelled) {
    // Producers hand out units while consumers wait with short time-outs and
    // cancellable tokens: every unit is either taken exactly once or still there.
    DispatchSemaphore semaphore(0);
    constexpr int signals = 2000;
    std::atomic<int> taken{0}, timedOut{0}, cancelledWaits{0};
    std::atomic<bool> producing{true};
    std::vector<std::thread> consumers;
    for (int c = 0; c < 6; ++c)
        consumers.emplace_back([&, c] {
            // At least 50 rounds for each consumer, however soon the producer ends, so the three
            // with cancelled tokens make at least 150 such waits between them.
            for (int n = 0; producing.load() || n < 50; ++n) {
                CancellationToken token;
                if (c % 2 == 0)
                    token.cancel(); // half of the waits are cancelled at once or soon
                try {
                    // The time-outs run from 50 to 100 microseconds by consumer, so waits tend to
                    // expire just as units arrive, which is where a count could slip.
                    if (semaphore.wait(std::chrono::microseconds(50 + 10 * c), token) ==
                        DispatchTimeoutResult::success)
                        ++taken;
                    else
                        ++timedOut;
                } catch (const CancellationError&) {
                    ++cancelledWaits;
                }
                // The consumers whose tokens are cancelled skip this wait, so units are taken by
                // the other three alone.
                if (c % 2 == 1 &&
                    semaphore.wait(std::chrono::microseconds(30)) == DispatchTimeoutResult::success)
                    ++taken;
            }
        });
    std::thread producer([&] {
        for (int i = 0; i < signals; ++i) {
            semaphore.signal();
            // Breaks the signals into bursts of about 64, so that consumers meet both a stocked
            // and an empty semaphore.
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        std::this_thread::sleep_for(2ms);
        producing = false;
    });
    producer.join();
    for (auto& t : consumers)
        t.join();
    EXPECT_GT(cancelledWaits.load(), 0);
    // Read after all threads have been joined, so both numbers are final. If 1990 units were
    // taken, 10 must be left; a lost or doubly taken unit would break the sum.
    EXPECT_EQ(taken.load() + semaphore.value(), signals);
}
