#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "Shared/Utils/PoolTaskScheduler.h"
#include "Shared/Utils/ScanCoordinator.h"
#include "Shared/Utils/SerialTaskQueueScheduler.h"
#include "Shared/Utils/SteppedProgressHandler.h"

using namespace Shared;
using namespace std::chrono_literals;

TEST(PoolTaskScheduler, PoolSizeBoundsConcurrencyAndScheduleDoesNotWait) {
    auto scheduler = PoolTaskScheduler::make(2);
    std::atomic<int> running{0}, peak{0}, done{0};
    std::vector<Platform::UUID> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(scheduler->schedule("op", [&](const Platform::CancellationToken&) {
            int now = ++running;
            int p = peak;
            // Raises peak to now unless a higher figure is already there. A failed exchange
            // reloads p with the current peak, so the condition is tested again against fresh
            // data.
            while (now > p && !peak.compare_exchange_weak(p, now)) {
            }
            std::this_thread::sleep_for(5ms);
            --running;
            ++done;
        }));
    // These waits also keep the counters alive for the operations, which capture them by
    // reference.
    for (auto& id : ids)
        EXPECT_TRUE(scheduler->waitingFor(id, 5s));
    EXPECT_EQ(done.load(), 5);
    EXPECT_LE(peak.load(), 2);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_TRUE(scheduler->waitingFor(Platform::UUID(), 1ms)); // unknown: at once

    // An operation waiting on the caller does not block the scheduling call.
    std::promise<void> signal;
    // A shared future can be copied, so the operation holds its own handle to the gate.
    auto gate = signal.get_future().share();
    auto id = scheduler->schedule("gated", [gate](const Platform::CancellationToken&) { gate.wait(); });
    // False means the time ran out with the operation unfinished; here the gate is still closed.
    EXPECT_FALSE(scheduler->waitingFor(id, 10ms));
    signal.set_value();
    EXPECT_TRUE(scheduler->waitingFor(id, 5s));
}

TEST(PoolTaskScheduler, CancelAllDropsQueuedAndCancelsRunning) {
    auto scheduler = PoolTaskScheduler::make(1);
    std::atomic<bool> queuedRan{false};
    // Occupies the only slot of the pool until it is cancelled, or for five seconds at most.
    auto running = scheduler->schedule(
        "long", [](const Platform::CancellationToken& token) { token.waitForCancellation(5s); });
    auto queued =
        scheduler->schedule("queued", [&](const Platform::CancellationToken&) { queuedRan = true; });
    // Without this loop cancelAll could come before the first operation has started, and the case
    // of a running one would go untested.
    while (scheduler->runningCount() == 0)
        std::this_thread::sleep_for(1ms);
    scheduler->cancelAll();
    // An operation dropped from the queue counts as over, so the wait succeeds although it never
    // ran.
    EXPECT_TRUE(scheduler->waitingFor(queued, 1s));
    EXPECT_TRUE(scheduler->waitingFor(running, 5s));
    EXPECT_FALSE(queuedRan.load());
    // Cancelling affects what was scheduled before it; the scheduler still accepts and runs new
    // work.
    std::atomic<bool> after{false};
    auto again = scheduler->schedule("after", [&](const Platform::CancellationToken&) { after = true; });
    EXPECT_TRUE(scheduler->waitingFor(again, 5s));
    EXPECT_TRUE(after.load());
}

TEST(SerialTaskQueueScheduler, FirstInFirstOutAndTheIdleCallerDrains) {
    SimpleSerialTaskQueueScheduler scheduler;
    std::vector<std::string> order;
    std::mutex m;
    auto note = [&](const std::string& s) {
        std::lock_guard lock(m);
        order.push_back(s);
    };
    std::promise<void> aStarted, release;
    auto releaseFuture = release.get_future().share();
    // An idle queue runs the task on the calling thread, so A needs a thread of its own or the
    // test would block itself.
    auto first = std::async(std::launch::async, [&] {
        scheduler.schedule("A", [&] {
            aStarted.set_value();
            releaseFuture.wait();
            note("A");
        });
    });
    // From here on A is known to occupy the queue, so B and C must be queued behind it.
    aStarted.get_future().wait();
    scheduler.schedule("B", [&] { note("B"); }); // returns at once
    scheduler.schedule("C", [&] {
        note("C");
        scheduler.schedule("D", [&] { note("D"); }); // nested: queued, no dead-lock
    });
    // The caller of A is still inside schedule, held by the gate.
    EXPECT_EQ(first.wait_for(20ms), std::future_status::timeout);
    release.set_value();
    // That caller also drains B, C and the nested D before it returns, so order is complete and
    // can be read without the lock.
    first.get();
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "D"}));

    SerialTaskQueueScheduler<int> named;
    bool ran = false;
    // The queue is idle, so the job has finished when schedule returns, and a plain bool is
    // enough.
    named.schedule(42, "job", [&] { ran = true; });
    EXPECT_TRUE(ran);
}

namespace {
struct CountingPool : WorkerPoolController {
    std::vector<std::string> calls;
    void enterScanMode() override { calls.push_back("enter"); }
    void exitScanMode() override { calls.push_back("exit"); }
};

struct RecordingDelegate : CommandHandlerProgressDelegate {
    std::vector<std::string> calls;
    void setIndeterminate() override { calls.push_back("indeterminate"); }
    void setTotalWorkUnits(std::int64_t t) override { calls.push_back("total " + std::to_string(t)); }
    void setCompletedUnits(std::int64_t c) override { calls.push_back("completed " + std::to_string(c)); }
    // A fixed figure that no test sets, so reading it back shows that the handler asks its
    // delegate.
    std::int64_t completedUnits() override { return 7; }
    void didProgress(std::int64_t u) override { calls.push_back("progress " + std::to_string(u)); }
    void finishProgress() override { calls.push_back("finish"); }
};
} // namespace

TEST(ScanCoordinator, FirstBeginEntersLastEndExits) {
    auto pool = std::make_shared<CountingPool>();
    ScanCoordinator c(pool);
    // An end without a begin is ignored: the count stays at 0 instead of going negative, and no
    // "exit" is sent.
    c.endScan();
    EXPECT_EQ(c.activeScanCount(), 0);
    c.beginScan();
    c.beginScan();
    c.endScan();
    c.endScan();
    c.beginScan();
    // After the stray end the count runs 1, 2, 1, 0, 1. The pool is told only on leaving 0 and on
    // returning to it.
    EXPECT_EQ(pool->calls, (std::vector<std::string>{"enter", "exit", "enter"}));
    EXPECT_EQ(c.activeScanCount(), 1);

    using R = Results<std::string, std::string>;
    // Both alternatives are strings, so the index has to say which is meant: 0 for an output, 1
    // for a failure. Each list keeps the input order.
    R r(std::vector<R::Result>{R::Result(std::in_place_index<0>, "a"), R::Result(std::in_place_index<1>, "e"),
                               R::Result(std::in_place_index<0>, "b")});
    EXPECT_EQ(r.outputs, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r.failures, (std::vector<std::string>{"e"}));
    EXPECT_EQ(r.count(), 3u);
    R empty(std::vector<R::Result>{});
    EXPECT_TRUE(empty.isEmpty());
    empty.appendFailure("x");
    EXPECT_FALSE(empty.isEmpty());
}

TEST(SteppedProgressHandler, GlobalFiguresAcrossSteps) {
    auto delegate = std::make_shared<RecordingDelegate>();
    SteppedProgressHandler h(delegate, 3);
    h.setCompletedUnits(4); // before any total: unchanged
    h.setTotalWorkUnits(100);
    h.setTotalWorkUnits(999); // dropped
    h.setCompletedUnits(50);
    h.nextStep();
    // A new total is the finished steps plus this step's size times the steps left, itself
    // included. First 100 * 3 = 300, now 100 + 20 * 2 = 140, and last 120 + 50 = 170. Completed
    // units are offset likewise: 100 + 5 = 105.
    h.setTotalWorkUnits(20);
    h.setCompletedUnits(5);
    h.nextStep();
    h.setTotalWorkUnits(50);
    h.setCompletedUnits(50);
    h.nextStep();
    h.didProgress(3);
    h.finishProgress();
    EXPECT_EQ(h.completedUnits(), 7);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"completed 4", "total 300", "completed 50",
                                                         "total 140", "completed 105", "total 170",
                                                         "completed 170", "progress 3", "finish"}));
}

TEST(SteppedProgressHandler, SkippedStepDropsLaterTotals) {
    auto delegate = std::make_shared<RecordingDelegate>();
    SteppedProgressHandler h(delegate, 3);
    // Leaving a step that never had a total makes the later total of 10 unusable, so it is not
    // reported. Completed units still pass, with nothing added.
    h.nextStep();
    h.setTotalWorkUnits(10);
    h.setCompletedUnits(2);
    SteppedProgressHandler single(delegate, 1);
    single.setTotalWorkUnits(42);
    // Runs an empty job on the handlers' static queue, so that reports queued earlier have reached
    // the delegate before calls is read.
    SteppedProgressHandler::queue().sync([] {});
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"completed 2", "total 42"}));
}
