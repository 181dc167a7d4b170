/*
 * Checks the shared array, the object pool, the bounded task queue and the small cancellation and
 * exception helpers. Tests that need a blocked thread poll the pool's waiting count or hold a job
 * at a gate, so the order of events does not depend on timing. Array removals report through the
 * main queue, which the test has to run itself.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "Core/Concurrency/AKCoreMLRequestType.h"
#include "Core/Concurrency/ActorObjectPool.h"
#include "Core/Concurrency/Cancellables.h"
#include "Core/Concurrency/ExceptionTrap.h"
#include "Core/Concurrency/FIFOTaskQueue.h"
#include "Core/Concurrency/SynchronizedArray.h"
#include "Platform/Dispatch/RunLoop.h"

using namespace Core;
using namespace std::chrono_literals;

TEST(SynchronizedArray, ConcurrentAppendsAndReads) {
    SynchronizedArray<int> array;
    // On an empty array allSatisfy holds even for a test that always fails, and contains never
    // holds.
    EXPECT_TRUE(array.allSatisfy([](int) { return false; }));
    EXPECT_FALSE(array.contains([](int) { return true; }));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                array.append(t * 1000 + i);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(array.count(), 800u);
    // An index below zero or past the end gives an empty result instead of failing.
    EXPECT_FALSE(array[-1]);
    EXPECT_FALSE(array[800]);
    EXPECT_EQ(array.filter([](int v) { return v < 100; })->count(), 100u);
    EXPECT_EQ(array.map([](int v) { return v * 2; }).size(), 800u);
}

TEST(SynchronizedArray, RemovalsReportOnTheMainQueue) {
    SynchronizedArray<int> array(std::vector<int>{1, 5, 2, 6, 3, 7});
    std::vector<int> removed;
    bool done = false;
    // The elements are gone when remove returns, but the callback runs later on the main queue.
    // The variables it captures by reference must live until then.
    array.remove([](const int& v) { return v > 4; },
                 [&](std::vector<int> r) {
                     removed = std::move(r);
                     done = true;
                 });
    EXPECT_EQ(array.allElements(), (std::vector<int>{1, 2, 3}));
    ASSERT_TRUE(Platform::runMainQueue([&] { return done; }, 5s));
    EXPECT_EQ(removed, (std::vector<int>{5, 6, 7}));
    std::vector<int> all;
    array.removeAll([&](std::vector<int> r) { all = std::move(r); });
    EXPECT_TRUE(array.isEmpty());
    Platform::runMainQueue([&] { return !all.empty(); }, 5s);
    EXPECT_EQ(all, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(array.popLast());
    EXPECT_EQ(SynchronizedArray<int>(std::vector<int>{1, 2}).description(), "[1, 2]");
}

TEST(ActorObjectPool, LendsWaitsAndRefuses) {
    int made = 0;
    ActorObjectPool<std::shared_ptr<int>> pool(2,
                                               [&] { return std::optional(std::make_shared<int>(made++)); });
    auto a = pool.get(), b = pool.get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(pool.available(), 0);
    auto third = std::async(std::launch::async, [&] { return pool.get(); });
    // Wait until the third caller is really blocked; otherwise the object could simply go back to
    // the idle ones and the handover would not be tested.
    while (pool.waiting() == 0)
        std::this_thread::yield();
    pool.put(*a);
    // The returned object goes straight to the waiter, so none becomes available in between.
    EXPECT_EQ(third.get()->get(), a->get());
    EXPECT_EQ(pool.available(), 0);
    pool.put(*b);
    pool.put(*b); // a second return is refused
    EXPECT_EQ(pool.available(), 1);
    pool.put(std::make_shared<int>(9)); // a foreign object too
    EXPECT_EQ(pool.available(), 1);

    ActorObjectPool<int> empty(3, [] { return std::optional<int>(); });
    // When the factory makes nothing, get() returns empty instead of waiting for a return that
    // cannot come.
    EXPECT_FALSE(empty.get());
    ActorObjectPool<int> one(-4, [] { return std::optional<int>(1); });
    // A capacity below 1 is raised to 1.
    EXPECT_EQ(one.realCapacity(), 1);
}

TEST(ActorObjectPool, TimeoutAndCancellation) {
    auto clock = std::make_shared<Platform::ManualClock>();
    ActorObjectPool<int> pool(
        1, [] { return std::optional<int>(7); }, clock);
    auto held = pool.get();
    auto timed = std::async(std::launch::async, [&] { return pool.get(0.05); });
    // The caller has to be waiting before the clock moves. If its 50 ms began after the advance,
    // nothing would move the clock again and get() would hang.
    while (pool.waiting() == 0)
        std::this_thread::yield();
    clock->advance(50ms);
    EXPECT_THROW(timed.get(), ActorObjectPoolError);
    // A caller that gave up must leave the waiting list, or a later return could be handed to
    // nobody.
    EXPECT_EQ(pool.waiting(), 0);

    Platform::CancellationToken token;
    auto cancelled = std::async(std::launch::async, [&] { return pool.get(token); });
    while (pool.waiting() == 0)
        std::this_thread::yield();
    token.cancel();
    EXPECT_THROW(cancelled.get(), Platform::CancellationError);
    EXPECT_EQ(pool.waiting(), 0);
    pool.put(*held);
    EXPECT_EQ(pool.get(token), 7); // an idle object is still handed to a cancelled caller
}

TEST(FIFOTaskQueue, EvictsTheOldestWaitingJob) {
    // The limit counts waiting jobs, not the running one. A runs and holds at the gate, B waits, C
    // pushes out B, and D pushes out C, so only A and D ever run.
    auto queue = FIFOTaskQueue<int>::make(1);
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::vector<char> ran;
    std::mutex m;
    auto job = [&](char name) {
        return [&, name, gate](const Platform::CancellationToken&) {
            if (name == 'A')
                gate.wait();
            std::lock_guard lock(m);
            ran.push_back(name);
            if (name == 'C')
                throw std::runtime_error("C failed");
            return 0;
        };
    };
    EXPECT_FALSE(queue->enqueue(job('A')));
    EXPECT_FALSE(queue->enqueue(job('B')));
    // enqueue returns the token of the job it pushed out, already cancelled, or nothing when there
    // was room.
    auto evicted = queue->enqueue(job('C'));
    ASSERT_TRUE(evicted);
    EXPECT_TRUE(evicted->isCancelled());
    queue->enqueue(job('D'));
    release.set_value();
    // Polls for about two seconds at the least before giving up, so a stuck queue fails the
    // comparison below instead of hanging here.
    for (int i = 0; i < 2000 && !queue->isIdle(); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(ran, (std::vector<char>{'A', 'D'}));
    // A lowered limit holds: three waiting jobs and a limit of 1 leave only the newest.
    std::promise<void> hold;
    auto held = hold.get_future().share();
    auto lowered = FIFOTaskQueue<int>::make(5);
    lowered->enqueue([held](const Platform::CancellationToken&) {
        held.wait();
        return 0;
    });
    for (int i = 0; i < 3; ++i)
        lowered->enqueue([](const Platform::CancellationToken&) { return 0; });
    lowered->setMaxSize(1);
    // One new job may push out several: the three waiting jobs all go, and the new one is the
    // single job left.
    EXPECT_TRUE(lowered->enqueue([](const Platform::CancellationToken&) { return 0; }));
    EXPECT_EQ(lowered->pendingCount(), 1u);
    hold.set_value();
    // A limit of 0 means no limit, so nothing is ever pushed out.
    auto unbounded = FIFOTaskQueue<int>::make(0);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(unbounded->enqueue([](const Platform::CancellationToken&) { return 0; }));
}

TEST(SmallValues, CancellablesRequestKindsAndTrap) {
    auto flag = std::make_shared<SimpleCancellable>();
    CancellableWrapper wrapper(flag);
    EXPECT_FALSE(wrapper.isCancelled());
    // The wrapper passes cancellation on to the shared object, and cancelling twice does no harm.
    wrapper.cancel();
    wrapper.cancel();
    EXPECT_TRUE(flag->isCancelled());
    EXPECT_EQ(displayName(AKCoreMLRequestType::AerialStyle), "AerialStyle");
    EXPECT_EQ(displayName(AKCoreMLRequestType::FaceDetectionSquare), "Square Face Detection");
    int runs = 0;
    EXPECT_NO_THROW(tryCatchingException([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    try {
        // Any standard exception is expected to come out as an NSError that keeps the original
        // under the "exception" key.
        tryCatchingException([] { throw std::logic_error("boom"); });
        FAIL();
    } catch (const Platform::NSError& e) {
        EXPECT_EQ(e.domain, "Try");
        EXPECT_EQ(e.code, 1);
        EXPECT_TRUE(e.userInfo.count("exception"));
    }
}
