/*
 * Tests the time tracker, the signposts, the object pool and two ways of running work on named
 * threads. Time is moved by hand through a manual clock, so durations are exact and no test
 * sleeps. Results produced on other threads come back through promises, atomics or containers
 * under a lock, and the tests wait for these before they compare anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>

#include "Core/ObjectPool/ObjectPool.h"
#include "Core/ObjectPool/ParkThreadPool.h"
#include "Core/Signposts/Signposts.h"
#include "Core/SingleThreadExecutor/SingleThreadExecutor.h"
#include "Core/TimeTracker/TimeTracker.h"
#include "CoreLogCapture.h"

using namespace Core;
using namespace std::chrono_literals;

TEST(TimeTracker, DurationsAndLogLines) {
    CoreTest::CoreLogCapture capture;
    auto clock = std::make_shared<Platform::ManualClock>();
    TimeTracker never("never", clock);
    // Stopping a tracker that was never started leaves it without a duration, and both log calls
    // then stay silent.
    never.stop();
    EXPECT_FALSE(never.duration());
    never.logDuration();
    never.logElapsed();
    EXPECT_TRUE(capture.lines().empty());

    TimeTracker scan("scan", clock);
    scan.start();
    clock->advance(1500ms);
    // A running tracker has no duration yet, so logDuration writes nothing. logElapsed measures up
    // to the present moment and does not stop the tracker.
    EXPECT_FALSE(scan.duration());
    scan.logDuration();
    EXPECT_TRUE(capture.lines().empty());
    scan.logElapsed();
    EXPECT_TRUE(capture.contains("scan | elapsed time 1.5s"));
    EXPECT_FALSE(scan.endTime);
    scan.stop();
    clock->advance(500ms);
    // The duration is frozen at the stop, 1.5 s, while the elapsed time keeps counting from the
    // start: 1.5 s plus 0.5 s gives 2.0 s.
    EXPECT_DOUBLE_EQ(*scan.duration(), 1.5);
    scan.logElapsed();
    EXPECT_TRUE(capture.contains("scan | elapsed time 2.0s"));
    scan.logDuration(Platform::LogLevel::error, std::nullopt);
    EXPECT_EQ(capture.lines().back().level, spdlog::level::err);
    EXPECT_EQ(capture.lines().back().text, "scan | elapsed time 1.5s");
    // An end before the start gives no duration instead of a negative one.
    EXPECT_FALSE(scan.duration(*scan.startTime - 1s));
}

TEST(TimeTracker, SecondsFormatting) {
    EXPECT_EQ(TimeTracker::formatSeconds(2.0), "2.0");
    EXPECT_EQ(TimeTracker::formatSeconds(1.5), "1.5");
    EXPECT_EQ(TimeTracker::formatSeconds(0.0123), "0.0123");
    EXPECT_EQ(TimeTracker::formatSeconds(0.0), "0.0");
    // 0.1 + 0.2 is not exactly 0.3 in binary floating point, and the text keeps the digits needed
    // to tell them apart. Whole numbers still get one decimal.
    EXPECT_EQ(TimeTracker::formatSeconds(0.1 + 0.2), "0.30000000000000004");
}

TEST(Signposts, IdentifiersAndMessages) {
    std::vector<SignpostRecord> records;
    Signposts::setRecorder([&](const SignpostRecord& r) { records.push_back(r); });
    SignpostLog log("io.tavik.Core", "Colors");
    SignpostObjectIdWrapper a("/x.jpg"), b("/x.jpg");
    _OSSignpostID idA(log, &a), idB(log, &b);
    // Both wrappers hold the same text, so the identifier must come from the object and not from
    // its content.
    EXPECT_NE(idA.identifier(), idB.identifier());
    EXPECT_NE(_OSSignpostID(log).identifier(), _OSSignpostID(log).identifier());
    signpostBegin(log, "Extract Colors (path)", idA, "/x.jpg");
    signpostEnd(log, "Extract Colors (path)", idA, "%s took %d ms", "/x.jpg", 12);
    signpostEvent(log, "Palette init (path)");
    signpostEvent(log, "Palette init (path)", idB, std::string("no arguments"));
    // The recorder refers to the local vector, so it has to be removed before the test returns.
    Signposts::setRecorder({});
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].kind, SignpostKind::begin);
    // A message passed without a format is recorded under this default one.
    EXPECT_EQ(records[0].format, "%{public}s");
    EXPECT_EQ(records[0].message, "/x.jpg");
    EXPECT_EQ(records[1].message, "/x.jpg took 12 ms");
    EXPECT_EQ(records[1].identifier, records[0].identifier);
    // An event given no identifier gets the shared exclusive one.
    EXPECT_EQ(records[2].identifier, exclusiveSignpostID);
    EXPECT_TRUE(records[2].format.empty());
    EXPECT_EQ(records[3].message, "no arguments");
}

namespace {
// A pooled item whose fitness for reuse is set through open, and which counts its resets.
struct Connection : ObjectPoolItem {
    bool open = true;
    int resets = 0;
    bool isReusable() const override { return open; }
    void reset() override { ++resets; }
};

// Turns the callback of enqueue into a blocking call. The callback may refer to the local promise
// because this function waits for the answer before it returns.
template <typename Pool> ItemState giveBack(Pool& pool, std::shared_ptr<Connection> c, bool reset) {
    std::promise<ItemState> p;
    pool->enqueue(c, reset, [&](ItemState s) { p.set_value(s); });
    return p.get_future().get();
}
} // namespace

TEST(ObjectPool, StatesTakesAndGiveBacks) {
    std::vector<std::shared_ptr<Connection>> objects;
    for (int i = 0; i < 10; ++i)
        objects.push_back(std::make_shared<Connection>());
    auto pool = std::make_shared<ObjectPool<Connection>>(objects);
    // The number means different things: "full" and "drained" show the capacity, "deflated" shows
    // what is left. Ten items give "full 10", one take gives "deflated 9", and nine more give
    // "drained 10".
    EXPECT_EQ(pool->state().text(), "full 10");
    auto first = pool->dequeue(std::nullopt);
    EXPECT_EQ(first, objects[0]);
    EXPECT_EQ(pool->state().text(), "deflated 9");
    std::vector<std::shared_ptr<Connection>> taken{first};
    for (int i = 0; i < 9; ++i)
        taken.push_back(pool->dequeue(1));
    EXPECT_EQ(pool->state().text(), "drained 10");

    auto closed = taken.back();
    closed->open = false;
    // A connection that is no longer open is not taken back, so the pool stays drained.
    EXPECT_EQ(giveBack(pool, closed, true), ItemState::rejected);
    EXPECT_EQ(pool->state().text(), "drained 10");
    EXPECT_EQ(giveBack(pool, taken[0], true), ItemState::reused);
    EXPECT_EQ(taken[0]->resets, 1);
    EXPECT_EQ(pool->state().text(), "deflated 1");
    std::promise<PoolState> reported;
    pool->state([&](PoolState s) { reported.set_value(s); });
    EXPECT_EQ(reported.get_future().get(), (PoolState{PoolState::Kind::deflated, 1}));

    for (int i = 1; i < 9; ++i)
        giveBack(pool, taken[static_cast<std::size_t>(i)], false);
    // taken[0] to taken[8] are back, which makes nine. taken[9] was rejected, so a new connection
    // can fill the tenth place.
    EXPECT_EQ(giveBack(pool, std::make_shared<Connection>(), false), ItemState::reused);
    EXPECT_EQ(pool->state().text(), "full 10");
    EXPECT_EQ(giveBack(pool, std::make_shared<Connection>(), false), ItemState::rejected); // full
}

TEST(ObjectPool, TimeoutDrainAndClear) {
    auto pool = std::make_shared<ObjectPool<Connection>>(
        std::vector<std::shared_ptr<Connection>>{std::make_shared<Connection>()});
    auto only = pool->dequeue(0);
    // A timeout of zero still hands out an item that is there.
    ASSERT_TRUE(only);
    EXPECT_EQ(pool->dequeue(0), nullptr); // times out at once
    giveBack(pool, only, false);
    EXPECT_EQ(pool->dequeueAll().size(), 1u);
    EXPECT_EQ(pool->state().text(), "drained 1");
    Platform::CancellationToken cancelled;
    cancelled.cancel();
    // The pool is empty and no timeout is given, so the cancelled token is what ends this call.
    EXPECT_EQ(pool->dequeue(std::nullopt, cancelled), nullptr);
    EXPECT_FALSE(pool->removeAll(cancelled));
}

TEST(ParkThreadPool, RunsTasksInOrderOnNamedThreads) {
    std::mutex m;
    std::vector<int> order;
    std::set<std::string> threadNames;
    {
        ParkThreadPool pool(2, "idx.search");
        EXPECT_EQ(pool.threadNames(), (std::vector<std::string>{"idx.search-0", "idx.search-1"}));
        std::promise<void> allDone;
        std::atomic<int> remaining{5};
        for (int i = 0; i < 5; ++i)
            pool.submit([&, i] {
                // Linux limits thread names to 15 characters plus the terminating zero.
                char name[16] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                {
                    std::lock_guard l(m);
                    order.push_back(i);
                    threadNames.insert(name);
                }
                // Counted down after the entry is recorded, so once the promise is set the five
                // entries are in place.
                if (--remaining == 0)
                    allDone.set_value();
            });
        allDone.get_future().wait();
    }
    // Two threads may record their tasks in either order, so the test sorts before comparing.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const auto& n : threadNames)
        EXPECT_TRUE(n == "idx.search-0" || n == "idx.search-1") << n;

    // With one thread the first submitted is visibly the first taken.
    std::vector<int> serial;
    {
        ParkThreadPool pool(1, "idx.serial");
        std::promise<void> done;
        for (int i = 0; i < 5; ++i)
            pool.submit([&, i] {
                // Needs no lock: a single pool thread writes, and the promise makes the reads
                // below come after the last write.
                serial.push_back(i);
                if (i == 4)
                    done.set_value();
            });
        done.get_future().wait();
    }
    EXPECT_EQ(serial, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ParkThreadPool, ShutdownDropsLaterTasks) {
    std::atomic<int> ran{0};
    {
        ParkThreadPool pool(2, "vectors.add");
        // After the shutdown a submitted task is dropped, and destroying the pool must not run it
        // either.
        pool.shutdownAndWait();
        pool.submit([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 0);
}

TEST(SingleThreadExecutor, OneBlockAtATimeOnTheNamedThread) {
    SingleThreadExecutor executor("io.tavik.single");
    std::atomic<int> inside{0}, maxInside{0};
    std::set<std::thread::id> ids;
    std::mutex m;
    std::string name;
    auto work = [&] {
        for (int i = 0; i < 50; ++i)
            executor.execute([&] {
                // Two callers send 50 blocks each. If two blocks overlapped, this would reach 2.
                const int now = ++inside;
                maxInside = std::max(maxInside.load(), now);
                {
                    std::lock_guard l(m);
                    ids.insert(std::this_thread::get_id());
                    char buf[16] = {};
                    pthread_getname_np(pthread_self(), buf, sizeof buf);
                    name = buf;
                }
                --inside;
            });
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(maxInside.load(), 1);
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(*ids.begin(), executor.threadId());
    // Exactly 15 characters, the longest name Linux keeps whole.
    EXPECT_EQ(name, "io.tavik.single");
    // What a block throws must not reach the caller; it would end this test with a failure.
    executor.execute([] { throw std::runtime_error("its own business"); });
}
