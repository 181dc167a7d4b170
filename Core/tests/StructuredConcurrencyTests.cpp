/*
 * Tests the building blocks for waiting across threads: continuations, a cancellable semaphore,
 * timeouts, loops with limited concurrency, and streams. Calls that block run on their own
 * threads, while the test thread polls the queue length to learn that they are really waiting
 * before it signals, cancels or moves the manual clock. The semaphore's count starts one above the
 * number of free units and drops by one for each wait, so a result of zero or less means that
 * somebody is queued. Waits that are cancelled or time out must give that step back, which many of
 * the tests check by reading the count afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "Core/StructuredConcurrency/AsyncSemaphore.h"
#include "Core/StructuredConcurrency/ConcurrentCollections.h"
#include "Core/StructuredConcurrency/Timeouts.h"
#include "Core/StructuredConcurrency/TrackedContinuation.h"
#include "tests/support/Eventually.h"

using namespace Core;
using namespace std::chrono_literals;
using Platform::CancellationError;
using Platform::CancellationToken;

namespace {
using QuilloTest::eventually;

// Keeps the result it is resumed with. While got is empty, no resume has arrived.
struct Recorder : Continuable<int> {
    std::optional<Platform::Result<int>> got;
    void resume(Platform::Result<int> r) override { got.emplace(std::move(r)); }
};
} // namespace

TEST(TrackedContinuation, ResumeBeforeAndAfterAttach) {
    // Created without a receiver, so the value 7 is stored and the status stays at willResume
    // until add delivers it.
    auto early = std::make_shared<TrackedContinuation<int>>(nullptr, std::nullopt);
    EXPECT_TRUE(early->isWaiting());
    early->resumeReturning(7);
    EXPECT_EQ(early->status(), TrackedContinuation<int>::StatusKind::willResume);
    auto r1 = std::make_shared<Recorder>();
    early->add(r1);
    EXPECT_EQ(r1->got->get(), 7);
    EXPECT_EQ(early->status(), TrackedContinuation<int>::StatusKind::resumed);

    auto late = std::make_shared<TrackedContinuation<int>>(nullptr, std::nullopt);
    auto r2 = std::make_shared<Recorder>();
    late->add(r2);
    EXPECT_FALSE(r2->got);
    late->cancel();
    // Cancelling resumes the attached receiver with an error, and get() rethrows it.
    EXPECT_THROW(r2->got->get(), CancellationError);
    EXPECT_EQ(late->status(), TrackedContinuation<int>::StatusKind::resumed);
}

TEST(TrackedContinuation, WithBlocksUntilResumed) {
    // Declared outside the callback because the thread outlives it. The thread holds its own
    // shared pointer, so the continuation stays alive until it has been resumed.
    std::thread other;
    int value = TrackedContinuation<int>::with([&](std::shared_ptr<TrackedContinuation<int>> c) {
        other = std::thread([c] { c->resumeReturning(42); });
    });
    other.join();
    EXPECT_EQ(value, 42);
}

TEST(TrackedContinuationDeathTest, MisuseStopsTheProcess) {
    // This style runs the test binary anew for each death check, which is more reliable than a
    // plain fork when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TrackedContinuation<int> c(nullptr, std::nullopt);
            c.resumeReturning(1);
            c.resumeReturning(2);
        },
        "Multiple resume invoked");
    // A continuation accepts one receiver. Adding another stops the process even after the first
    // has been resumed.
    EXPECT_DEATH(
        {
            TrackedContinuation<int> c(std::make_shared<Recorder>(), std::nullopt);
            c.resumeReturning(1);
            c.add(std::make_shared<Recorder>());
        },
        "attached already");
}

namespace {
// Runs `wait` on a thread and reports how it ended: "passed", "cancelled" or "error".
std::future<std::string> waitAsync(const std::shared_ptr<AsyncSemaphore>& s, CancellationToken token = {}) {
    // The semaphore and the token are captured by value, so they stay valid for as long as the
    // thread needs them.
    return std::async(std::launch::async, [s, token] {
        try {
            s->wait(token);
            return std::string("passed");
        } catch (const CancellationError&) {
            return std::string("cancelled");
        } catch (...) {
            return std::string("error");
        }
    });
}
} // namespace

TEST(AsyncSemaphore, ZeroValueQueuesAndSignalReleases) {
    auto s = AsyncSemaphore::make(0);
    s->signal(); // lost: nobody waits
    // The count is polled instead of read once, so the check does not depend on the signal having
    // taken effect by the time the call returns. It stays at 1, the starting value for zero units.
    ASSERT_TRUE(eventually([&] { return s->count() == 1; }));
    auto waiter = waitAsync(s);
    ASSERT_TRUE(eventually([&] { return s->queuedCount() == 1; }));
    // The waiter took the count from 1 to 0 and therefore queued.
    EXPECT_EQ(s->count(), 0);
    s->signal();
    EXPECT_EQ(waiter.get(), "passed");
    EXPECT_EQ(s->queuedCount(), 0u);
}

TEST(AsyncSemaphore, ValueNPassesAndSignalsAreBounded) {
    auto s = AsyncSemaphore::make(3);
    for (int i = 0; i < 3; ++i)
        s->wait();
    // Three units start the count at 4. Three waits pass and leave 1; the fourth brings it to 0
    // and has to queue.
    auto fourth = waitAsync(s);
    ASSERT_TRUE(eventually([&] { return s->queuedCount() == 1; }));
    s->signal();
    EXPECT_EQ(fourth.get(), "passed");

    auto fresh = AsyncSemaphore::make(3);
    for (int i = 0; i < 4; ++i)
        fresh->signal();
    // The count already starts at 4 and cannot exceed the limit, so four extra signals change
    // nothing.
    ASSERT_TRUE(eventually([&] { return fresh->count() == 4; }));
    EXPECT_EQ(fresh->count(), static_cast<std::int64_t>(fresh->limit()));
}

TEST(AsyncSemaphore, WaitersPassInQueueOrder) {
    auto s = AsyncSemaphore::make(1);
    s->wait();
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            s->wait();
            std::lock_guard l(m);
            order.push_back(i);
        });
        // Each waiter must be queued before the next thread starts. Otherwise the scheduler would
        // decide the queue order and the expected 0, 1, 2 would be a matter of luck.
        ASSERT_TRUE(eventually([&] { return s->queuedCount() == static_cast<std::size_t>(i + 1); }));
    }
    for (int i = 0; i < 3; ++i) {
        s->signal();
        // Waits for each entry before the next signal, since two released threads could reach the
        // lock in either order.
        ASSERT_TRUE(eventually([&] {
            std::lock_guard l(m);
            return order.size() == static_cast<std::size_t>(i + 1);
        }));
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(AsyncSemaphore, CancelledWaiterLeavesQueueAndCountIsRestored) {
    auto s = AsyncSemaphore::make(1);
    s->wait();
    CancellationToken token;
    auto cancelled = waitAsync(s, token);
    ASSERT_TRUE(eventually([&] { return s->queuedCount() == 1; }));
    auto next = waitAsync(s);
    ASSERT_TRUE(eventually([&] { return s->queuedCount() == 2; }));
    // One unit starts the count at 2. One wait has passed and two are queued: 2 - 1 - 2 = -1.
    EXPECT_EQ(s->count(), -1);
    token.cancel();
    EXPECT_EQ(cancelled.get(), "cancelled");
    EXPECT_EQ(s->queuedCount(), 1u);
    // The cancelled waiter gave its step back, from -1 to 0, without letting the other waiter
    // through.
    EXPECT_EQ(s->count(), 0);
    s->signal();
    EXPECT_EQ(next.get(), "passed");
    s->signal();
    // The first signal raised the count to 1 and released the remaining waiter; this one brings it
    // back to its starting value of 2.
    ASSERT_TRUE(eventually([&] { return s->count() == 2; }));
}

TEST(AsyncSemaphore, AlreadyCancelledWaiter) {
    auto s = AsyncSemaphore::make(1);
    CancellationToken cancelled;
    cancelled.cancel();
    s->wait(cancelled); // a free unit: passes
    // The unit is taken now, so this wait would have to queue. As its token is already cancelled
    // it throws instead, and the count returns to 1.
    EXPECT_THROW(s->wait(cancelled), CancellationError);
    EXPECT_EQ(s->queuedCount(), 0u);
    EXPECT_EQ(s->count(), 1);
    s->signal();
    ASSERT_TRUE(eventually([&] { return s->count() == 2; }));
}

TEST(AsyncSemaphore, CountStaysExactUnderContention) {
    auto s = AsyncSemaphore::make(2);
    std::atomic<int> inside{0}, maxInside{0}, passes{0}, cancels{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            // Seeded with the thread number, so the choice of which rounds are cancelled repeats
            // from run to run even though the timing does not.
            std::mt19937 rng(static_cast<unsigned>(t));
            for (int i = 0; i < 150; ++i) {
                CancellationToken token;
                std::thread canceller;
                // In about a third of the rounds a second thread cancels the token while the wait
                // may be passing, queued or not yet begun.
                if (rng() % 3 == 0)
                    canceller = std::thread([token] {
                        std::this_thread::yield();
                        token.cancel();
                    });
                try {
                    s->wait(token);
                    const int now = ++inside;
                    int seen = maxInside.load();
                    // Raises the maximum without a lock. When another thread changes it first, the
                    // failed exchange reloads seen and the comparison is repeated.
                    while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
                    }
                    std::this_thread::yield();
                    --inside;
                    ++passes;
                    s->signal();
                } catch (const CancellationError&) {
                    // No signal here: a cancelled wait has already given its step back, and
                    // signalling as well would return it twice.
                    ++cancels;
                }
                // A canceller exists just in some rounds, and destroying a std::thread that is
                // still joinable ends the program.
                if (canceller.joinable())
                    canceller.join();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_LE(maxInside.load(), 2);
    // A round either passes or is cancelled, so the two counters must add up to 12 * 150 = 1800.
    EXPECT_EQ(passes + cancels, 12 * 150);
    // Two units mean an idle count of 3. A step lost in a race between cancel and signal would
    // leave it lower.
    ASSERT_TRUE(eventually([&] { return s->count() == 3; }));
    EXPECT_EQ(s->queuedCount(), 0u);
    // Both units are really free again.
    s->wait();
    s->wait();
    EXPECT_EQ(s->count(), 1);
}

TEST(AsyncSemaphore, GroupWaits) {
    // With nothing to wait for, the call returns at once, and so does waiting for zero out of two
    // below.
    waitForAll({});
    auto a = AsyncSemaphore::make(0), b = AsyncSemaphore::make(0);
    std::vector<std::shared_ptr<AsyncObject>> both{a, b};
    waitForAny(both, 0);
    auto any = std::async(std::launch::async, [&] { waitForAny(both, 1); });
    ASSERT_TRUE(eventually([&] { return a->queuedCount() == 1 && b->queuedCount() == 1; }));
    a->signal();
    any.get();
    // One pass is enough, so the wait on b is cancelled. It must leave the queue and restore b's
    // count to 1, or the next group wait would start from a wrong state.
    EXPECT_EQ(a->queuedCount(), 0u);
    EXPECT_EQ(b->queuedCount(), 0u);
    EXPECT_EQ(b->count(), 1);

    auto all = std::async(std::launch::async, [&] { waitForAll(both); });
    ASSERT_TRUE(eventually([&] { return a->queuedCount() == 1 && b->queuedCount() == 1; }));
    a->signal();
    b->signal();
    all.get();

    // One failing wait: the group fails only once the other wait ended.
    CancellationToken parent;
    auto failing = std::async(std::launch::async, [&] { waitForAll(both, parent); });
    ASSERT_TRUE(eventually([&] { return a->queuedCount() == 1 && b->queuedCount() == 1; }));
    parent.cancel();
    EXPECT_THROW(failing.get(), CancellationError);
    EXPECT_EQ(a->queuedCount() + b->queuedCount(), 0u);
}

TEST(Timeouts, OperationFirstFailingAndTimerFirst) {
    auto clock = std::make_shared<Platform::ManualClock>();
    EXPECT_EQ(withTimeout(
                  1'000'000'000ull, [](const CancellationToken&) { return 5; }, {}, clock),
              5);
    // The operation won, so its timer must be gone from the clock.
    EXPECT_EQ(clock->pendingWakeUps(), 0u);
    // An exception from the operation itself reaches the caller unchanged and is not reported as a
    // timeout.
    EXPECT_THROW(withTimeout(
                     1'000'000'000ull, [](const CancellationToken&) -> int { throw std::logic_error("x"); },
                     {}, clock),
                 std::logic_error);

    auto s = AsyncSemaphore::make(0);
    auto timed = std::async(std::launch::async, [&] { waitForNanoseconds(*s, 1'000'000, {}, clock); });
    // Both the timer and the waiter must be in place before the clock moves, because a timer set
    // afterwards would count from the later time.
    ASSERT_TRUE(eventually([&] { return clock->pendingWakeUps() == 1 && s->queuedCount() == 1; }));
    clock->advance(1ms);
    EXPECT_EQ(timed.wait_for(0s), std::future_status::timeout); // 1000 ns of tolerance still to go
    // The limit of 1,000,000 ns plus 1,000 ns of tolerance is reached here, at 1,001,000 ns in
    // total.
    clock->advance(1us);
    try {
        timed.get();
        FAIL();
    } catch (const DurationTimeoutError& e) {
        EXPECT_EQ(e.duration, 1'000'000u);
        EXPECT_EQ(e.tolerance, 1000u);
    }
    // The timeout also cancels the wait underneath, so nothing stays queued and the count is back
    // to 1.
    EXPECT_EQ(s->queuedCount(), 0u);
    EXPECT_EQ(s->count(), 1);
}

TEST(Timeouts, DeadlineFamilyAndCancellation) {
    auto clock = std::make_shared<Platform::ManualClock>();
    auto s = AsyncSemaphore::make(0);
    const auto past = clock->now() - 1s;
    auto timed = std::async(std::launch::async, [&] { waitUntil(*s, past, std::nullopt, clock); });
    ASSERT_TRUE(eventually([&] { return clock->pendingWakeUps() == 1; }));
    // Even a deadline that has already passed goes through a wake-up on the clock. Advancing by
    // zero lets the clock deliver it.
    clock->advance(0ns);
    try {
        timed.get();
        FAIL();
    } catch (const TimeoutError& e) {
        EXPECT_EQ(e.deadline, past);
        EXPECT_FALSE(e.tolerance);
    }
    waitForAny({s}, 0, 1'000'000ull, {}, clock); // count 0 returns at once

    CancellationToken parent;
    auto cancelled =
        std::async(std::launch::async, [&] { waitForNanoseconds(*s, 10'000'000'000ull, parent, clock); });
    // The clock is not moved here, so the ten-second limit cannot expire and the parent's cancel
    // decides how the wait ends.
    ASSERT_TRUE(eventually([&] { return s->queuedCount() == 1; }));
    parent.cancel();
    EXPECT_THROW(cancelled.get(), CancellationError);
    EXPECT_EQ(s->queuedCount(), 0u);
}

TEST(ConcurrentCollections, LimitOrderAndCompletion) {
    std::vector<int> empty;
    concurrentForEach(empty, [](int, const CancellationToken&) { FAIL(); });
    std::vector<int> ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // A limit of zero runs no body, even though there are ten elements.
    concurrentForEach(ten, 0, [](int, const CancellationToken&) { FAIL(); });

    // Each body runs until the test lets it end, so bodies end one at a time
    // and the order in which the next ones start is plain to see.
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> starts;
    int running = 0, maxRunning = 0, released = 0; // bodies below `released` may end
    auto loop = std::async(std::launch::async, [&] {
        concurrentForEach(ten, 2, [&](int v, const CancellationToken&) {
            std::unique_lock l(m);
            starts.push_back(v);
            maxRunning = std::max(maxRunning, ++running);
            cv.notify_all();
            // Body v may end once released is above v. The time limit keeps a broken loop from
            // hanging the test.
            cv.wait_for(l, 20s, [&] { return released > v; });
            --running;
        });
    });
    // Has to be declared after loop. Locals are destroyed in reverse order, and the future from
    // std::async waits for its task when destroyed, so the bodies must be released before that.
    struct ReleaseAllOnExit { // a failed assertion must not leave bodies waiting
        std::mutex& m;
        std::condition_variable& cv;
        int& released;
        ~ReleaseAllOnExit() {
            {
                std::lock_guard l(m);
                released = 10;
            }
            cv.notify_all();
        }
    } releaseAll{m, cv, released};
    auto startedCount = [&](std::size_t n) {
        std::unique_lock l(m);
        return cv.wait_for(l, 20s, [&] { return starts.size() >= n; });
    };
    ASSERT_TRUE(startedCount(2));
    for (int v = 0; v < 10; ++v) {
        {
            std::lock_guard l(m);
            released = v + 1;
        }
        cv.notify_all();
        // When body v ends, v + 1 is still running and v + 2 may start, which makes v + 3 starts
        // in total. After body 0 that is 3; after body 7 it is 10, and nothing is left to start.
        if (v + 3 <= 10) {
            ASSERT_TRUE(startedCount(static_cast<std::size_t>(v + 3))) << "after body " << v << " ended";
        }
    }
    ASSERT_EQ(loop.wait_for(20s), std::future_status::ready);
    loop.get();
    EXPECT_EQ(starts.size(), 10u);
    EXPECT_LE(maxRunning, 2);
    // The first two run side by side and may record themselves in either order. The later ones
    // start one at a time, so they must be sorted.
    EXPECT_EQ(starts[0] + starts[1], 1); // the first two started are 0 and 1
    EXPECT_TRUE(std::is_sorted(starts.begin() + 2, starts.end()));

    std::set<int> set{1, 2, 3};
    std::atomic<int> sum{0};
    concurrentForEach(set, [&](int v, const CancellationToken&) { sum += v; });
    EXPECT_EQ(sum.load(), 6);
}

TEST(ConcurrentCollections, FailureStopsStartingAndWaitsForRunning) {
    std::vector<int> ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::atomic<int> started{0}, ended{0};
    try {
        concurrentForEach(ten, 2, [&](int v, const CancellationToken& token) {
            ++started;
            if (v == 1)
                throw std::runtime_error("body failed");
            // Body 0 stays here until the failure of body 1 cancels the token, so the test also
            // shows that running bodies are told to stop.
            token.waitForCancellation(5s); // ends once the failure cancels it
            ++ended;
        });
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "body failed");
    }
    // The call rethrows after the running bodies have finished: each one that started has also
    // ended, except the one that threw.
    EXPECT_EQ(ended.load(), started.load() - 1);
    EXPECT_LE(started.load(), 3);
}

TEST(ConcurrentCollections, CancellationDuringDrain) {
    std::vector<int> ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    CancellationToken token;
    std::atomic<int> started{0};
    EXPECT_THROW(concurrentForEach(
                     ten, 2,
                     [&](int, const CancellationToken&) {
                         // The second body cancels the caller's own token. No body fails, yet the
                         // loop must stop starting new ones and report the cancellation.
                         if (++started == 2)
                             token.cancel();
                     },
                     token),
                 CancellationError);
    EXPECT_LT(started.load(), 10);
}

TEST(ConcurrentCollections, MapStreamAndCollect) {
    std::vector<int> values{1, 2, 3, 4, 5};
    auto stream = concurrentMapStream(values, [](const int& v) { return v * 10; });
    auto out = collect(stream);
    // Results arrive in the order in which the calls finish, so they are sorted before the
    // comparison.
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<int>{10, 20, 30, 40, 50}));
    auto none = concurrentMapStream(std::vector<int>{}, [](const int& v) { return v; });
    EXPECT_TRUE(collect(none).empty());

    auto [stream2, feed] = AsyncStream<int>::makeStream();
    feed.yield(1);
    CancellationToken cancelled;
    cancelled.cancel();
    // The feed is never finished, so collecting would wait for more after the first value. The
    // cancelled token ends it with an error.
    EXPECT_THROW(collect(stream2, cancelled), CancellationError);
}

TEST(AsyncStream, BufferFinishErrorAndTermination) {
    auto [stream, feed] = AsyncStream<int>::makeStream();
    bool terminated = false;
    feed.onTermination([&] { terminated = true; });
    feed.yield(1);
    feed.yield(2);
    feed.finish(std::make_exception_ptr(std::runtime_error("upstream")));
    // The two values were buffered before anyone read them and still come out ahead of the error.
    // The error is thrown once; after that the stream just reports its end.
    EXPECT_EQ(stream.next(), 1);
    EXPECT_EQ(stream.next(), 2);
    EXPECT_THROW(stream.next(), std::runtime_error);
    EXPECT_EQ(stream.next(), std::nullopt);
    EXPECT_TRUE(terminated);
    // A value offered after the finish is refused, and the return value tells the producer so.
    EXPECT_EQ(feed.yield(3), AsyncStream<int>::YieldResult::terminated);

    auto [s2, f2] = AsyncStream<int>::makeStream();
    EXPECT_THROW(s2.next(1ms), DurationTimeoutError);
    { auto dropped = std::move(s2); }
    // Moving the stream into a local that goes out of scope counts as dropping it, which tells the
    // producer to stop.
    EXPECT_TRUE(f2.isTerminated());
}

#include "CoreLogCapture.h"

TEST(TrackedContinuation, CreationLogsInitializedAndKeyedContextNamesItsOwnSite) {
    // Has to exist before the continuation, because the log line is written during construction.
    CoreTest::CoreLogCapture capture;
    TrackedContinuation<int> c(nullptr, std::nullopt);
    EXPECT_EQ(capture.count("Initialized"), 1u);
    EXPECT_EQ(capture.lines().front().level, spdlog::level::trace);

    // A queued semaphore waiter's continuation records its key and the keyed operation's site.
    struct Probe : ContinuableCollection<Void, Platform::UUID> {
        Platform::DispatchQueue queue{"probe"};
        std::optional<TrackedContinuation<Void>::Context> seen;
        void addContinuation(std::shared_ptr<Tracked> t, const Platform::UUID&, const std::source_location&,
                             const std::function<void()>& prepare) override {
            // Runs the preparation step, notes the context and resumes right away, so the blocking
            // call below can return.
            prepare();
            seen = t->context();
            t->resumeReturning(Void{});
        }
        void removeContinuation(std::shared_ptr<Tracked>, const Platform::UUID&) override {}
        const Platform::DispatchQueue& executor() const override { return queue; }
    };
    auto probe = std::make_shared<Probe>();
    const Platform::UUID key;
    std::shared_ptr<ContinuableCollection<Void, Platform::UUID>> owner = probe;
    withPromisedContinuation<Void, Platform::UUID>(owner, key, {});
    ASSERT_TRUE(probe->seen);
    EXPECT_EQ(probe->seen->id, key);
    // The recorded function is the library call that created the continuation, not this test.
    EXPECT_NE(probe->seen->function.find("withPromisedContinuation"), std::string::npos);
}

TEST(AsyncSemaphore, WaitForSecondsTimesOutWithTheLimitInNanoseconds) {
    auto s = AsyncSemaphore::make(0);
    try {
        // No manual clock is passed. A limit of zero seconds still carries the 1000 ns of
        // tolerance, and the error reports both values in nanoseconds.
        waitForSeconds(*s, 0);
        FAIL();
    } catch (const DurationTimeoutError& e) {
        EXPECT_EQ(e.duration, 0u);
        EXPECT_EQ(e.tolerance, 1000u);
    }
    ASSERT_TRUE(eventually([&] { return s->queuedCount() == 0; }));
    EXPECT_EQ(s->count(), 1);
    auto open = AsyncSemaphore::make(1);
    waitForSeconds(*open, 5); // a free unit passes at once
}
