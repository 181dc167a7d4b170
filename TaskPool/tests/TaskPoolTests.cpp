#include "../../MessageQueue/tests/QueueTestSupport.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Process/Process.h"
#include "Platform/Process/ProcessIdentity.h"
#include "TaskPool/Support/Finisher.h"
#include "TaskPool/Support/RunnerIdentity.h"
#include "TaskPool/TaskPool.h"
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <unistd.h>

using namespace MessageQueue;
using namespace MessageQueueTest;
using TaskPool::HandlerResult;

namespace {
// A queue whose pops and finishes can be made to fail a number of times.
class FlakyQueue : public GRDBMessageQueue {
public:
    using GRDBMessageQueue::GRDBMessageQueue;
    ~FlakyQueue() override { shutDownObservations(); }
    std::atomic<int> popFailures{0};
    std::atomic<int> finishFailures{0};
    // Runs before each finish; a test may make it wait.
    std::function<void()> beforeFinish;
    using GRDBMessageQueue::pop;
    std::vector<Message> pop(std::int64_t max, const std::optional<std::string>& runner) override {
        if (popFailures.load() > 0) {
            --popFailures;
            throw DatabaseError(5, "database is locked");
        }
        return GRDBMessageQueue::pop(max, runner);
    }
    std::vector<std::string> finishHeld(const std::vector<MessageOutcome>& outcomes,
                                        const std::optional<std::string>& r) override {
        if (finishFailures.load() > 0) {
            --finishFailures;
            throw DatabaseError(5, "database is locked");
        }
        if (beforeFinish)
            beforeFinish();
        return GRDBMessageQueue::finishHeld(outcomes, r);
    }
};

struct PoolFixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<FlakyQueue> queue = std::make_shared<FlakyQueue>(openTestDatabase(dir.path()), clock);
    std::mutex mutex;
    std::map<std::string, int> handled;

    TaskPool::MessageHandler countingHandler(MessageStatus result = MessageStatus::done) {
        return [this, result](TaskPool::TaskPool&, const Message& m, const Platform::CancellationToken&) {
            std::lock_guard lock(mutex);
            ++handled[m.uuid];
            return HandlerResult{result, std::string("{\"ok\":true}"), std::nullopt};
        };
    }
    std::shared_ptr<TaskPool::TaskPool> makePool(const std::string& runner, TaskPool::MessageHandler handler,
                                                 std::shared_ptr<Platform::Clock> poolClock = nullptr) {
        auto pool =
            TaskPool::TaskPool::make(runner, TaskPool::TaskPriority::medium, queue, std::move(handler),
                                     std::nullopt, nullptr, 1, PopPriority(), poolClock ? poolClock : clock);
        made.push_back(pool);
        return pool;
    }
    // Drops the test's reference and waits until the pool's own jobs let it
    // go, so none of its callbacks outlives the variables they refer to.
    static void release(std::shared_ptr<TaskPool::TaskPool>& pool) {
        std::weak_ptr<TaskPool::TaskPool> weak = pool;
        pool.reset();
        EXPECT_TRUE(eventually([&] { return weak.expired(); }));
    }
    // The counting handler refers to the fixture.
    void TearDown() override {
        for (auto& weak : made)
            EXPECT_TRUE(eventually([&] { return weak.expired(); }));
    }
    std::vector<std::weak_ptr<TaskPool::TaskPool>> made;
    bool allFinished() { return queue->countActive() == 0; }
    void setLockDate(const std::string& uuid, std::chrono::system_clock::time_point date) {
        queue->connection().dbPool->write([&](Connection& db) {
            db.execute(
                "UPDATE message SET lockDate = ? WHERE uuid = ?",
                {QueueSQL::dateValue(std::chrono::time_point_cast<std::chrono::milliseconds>(date)), uuid});
        });
    }
    static std::size_t pops(LogCapture& capture, const TaskPool::TaskPool& pool) {
        return capture.sink->count("popManyMessagesIfPossible", "for " + pool.runnerId());
    }
    int handledCount() {
        std::lock_guard lock(mutex);
        int n = 0;
        for (auto& [k, v] : handled)
            n += v;
        return n;
    }
    Message child(const std::string& uuid, const std::string& parent) {
        auto m = makeMessage(uuid, MessageStatus::pending);
        m.parentUuid = parent;
        return m;
    }
};
} // namespace

TEST_F(PoolFixture, RunsEveryMessageAndReleasesChildren) {
    std::atomic<int> completions{0}, allComplete{0};
    auto pool = makePool("R", countingHandler());
    pool->onTaskCompletion([&](TaskPool::TaskPool&, const std::string&, MessageStatus s) {
        EXPECT_EQ(s, MessageStatus::done);
        ++completions;
    });
    pool->onAllTasksComplete([&](TaskPool::TaskPool&) { ++allComplete; });
    queue->save(makeMessage("P", MessageStatus::ready));
    for (int i = 0; i < 5; ++i)
        queue->save(child("C" + std::to_string(i), "P"));
    pool->run();
    ASSERT_TRUE(eventually([&] { return allFinished() && completions == 6; }));
    EXPECT_TRUE(eventually([&] { return allComplete.load() >= 1; }));
    EXPECT_EQ(handledCount(), 6);
    EXPECT_EQ(queue->message("C3")->status, MessageStatus::done);
    EXPECT_EQ(queue->message("C3")->output, "{\"ok\":true}");
    EXPECT_EQ(pool->runningTaskCount(), 0);
    pool->stop();
    EXPECT_FALSE(pool->isRunning());
}

TEST_F(PoolFixture, CrashBetweenPopAndFinishIsPickedUpAtStart) {
    for (int i = 0; i < 3; ++i)
        queue->save(makeMessage("M" + std::to_string(i), MessageStatus::ready));
    auto pool = makePool("R", countingHandler());
    // An earlier start of the pool popped them and never finished them.
    ASSERT_EQ(queue->pop(3, pool->runnerId()).size(), 3u);
    auto other = makePool("someone-else", countingHandler()); // alive, holds its lock
    queue->save(makeMessage("OTHER", MessageStatus::ready));
    queue->pop(1, other->runnerId());
    LogCapture capture;
    pool->run();
    ASSERT_TRUE(eventually([&] { return handledCount() == 3; }));
    EXPECT_TRUE(capture.sink->contains(
        "TaskPool | Rehydrate 3 messages (skipped 0 still running in-memory) for " + pool->runnerId()));
    EXPECT_TRUE(eventually([&] { return queue->message("M0")->status == MessageStatus::done; }));
    EXPECT_EQ(queue->message("OTHER")->status, MessageStatus::locked);
    pool->stop();
    release(pool);
}

TEST_F(PoolFixture, LocksOfRunnersThatNoLongerExistAreGivenBack) {
    auto busy = makePool("B", countingHandler());
    queue->save(makeMessage("OLD", MessageStatus::ready));
    queue->save(makeMessage("HELD", MessageStatus::ready));
    queue->pop(1, std::string("Worker-7")); // a worker of an earlier version, without a process
    queue->pop(1, busy->runnerId());        // a live pool of this process holds it
    auto pool = makePool("Worker-1", countingHandler());
    pool->run();
    ASSERT_TRUE(eventually([&] { return queue->message("OLD")->status == MessageStatus::done; }));
    EXPECT_EQ(handledCount(), 1);
    EXPECT_EQ(queue->message("HELD")->status, MessageStatus::locked);
    pool->stop();
    release(pool);
}

TEST_F(PoolFixture, ManyPoolsOnOneQueueRunEachMessageOnce) {
    std::vector<Message> batch;
    for (int i = 0; i < 200; ++i)
        batch.push_back(makeMessage("M" + std::to_string(i), MessageStatus::ready));
    for (int i = 0; i < 50; ++i)
        batch.push_back(child("C" + std::to_string(i), "M" + std::to_string(i)));
    std::vector<std::shared_ptr<TaskPool::TaskPool>> pools;
    for (int i = 0; i < 4; ++i)
        pools.push_back(makePool("R" + std::to_string(i), countingHandler()));
    for (auto& p : pools)
        p->run();
    queue->save(batch);
    ASSERT_TRUE(
        eventually([&] { return allFinished() && handledCount() == 250; }, std::chrono::milliseconds(10000)));
    std::lock_guard lock(mutex);
    for (auto& [uuid, n] : handled)
        EXPECT_EQ(n, 1) << uuid;
    std::set<std::string> runners;
    for (auto& m : queue->messages(MessageStatus::done))
        runners.insert(m.runner.value_or(""));
    EXPECT_GT(runners.size(), 1u);
    for (auto& p : pools)
        p->stop();
}

TEST_F(PoolFixture, StoppingOnePoolKeepsTheOthersObserving) {
    // A clock that does not move: without a working observation B would never pop again.
    auto still = std::make_shared<TestClock>(TestClock::Mode::manual);
    LogCapture capture;
    auto a = makePool("A", countingHandler(), still);
    auto b = makePool("B", countingHandler(), still);
    a->run();
    b->run();
    // B has popped nothing twice (the second time on the wake-up banked at its start): it waits.
    ASSERT_TRUE(eventually([&] { return pops(capture, *b) >= 2; }));
    a->stop();
    queue->save(makeMessage("M", MessageStatus::ready));
    EXPECT_TRUE(eventually([&] { return handledCount() == 1; }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(queue->message("M")->runner, b->runnerId());
    b->stop();
}

TEST_F(PoolFixture, ZeroLimitPausesAndPositiveLimitResumes) {
    auto pool = makePool("R", countingHandler());
    pool->run();
    pool->setMaxTaskRunning(0);
    EXPECT_TRUE(pool->isRunning());
    LogCapture capture;
    queue->save(makeMessage("M", MessageStatus::ready));
    // The loop woke for M and, with no free slot, popped nothing.
    ASSERT_TRUE(eventually([&] {
        return capture.sink->containsAfter("TaskPool | receive tasks M",
                                           "popManyMessagesIfPossible (max of 0)");
    }));
    EXPECT_EQ(handledCount(), 0);
    EXPECT_EQ(queue->message("M")->status, MessageStatus::ready);
    pool->setMaxTaskRunning(4);
    EXPECT_TRUE(eventually([&] { return handledCount() == 1; }));
    EXPECT_EQ(pool->possibleMaxRunningTask(), 4);
    pool->stop();
    pool->setMaxTaskRunning(8);
    EXPECT_EQ(pool->possibleMaxRunningTask(), 8);
}

TEST_F(PoolFixture, LimitBoundsRunningTasks) {
    std::atomic<int> running{0}, peak{0};
    std::atomic<bool> handlersMayReturn{false};
    auto pool = TaskPool::TaskPool::make(
        "R", TaskPool::TaskPriority::medium, queue,
        [&](TaskPool::TaskPool&, const Message&, const Platform::CancellationToken&) {
            int now = ++running;
            int p = peak.load();
            while (now > p && !peak.compare_exchange_weak(p, now)) {
            }
            while (!handlersMayReturn.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --running;
            return HandlerResult{MessageStatus::done, std::nullopt, std::nullopt};
        },
        std::nullopt, nullptr, 2, PopPriority(), clock);
    for (int i = 0; i < 8; ++i)
        queue->save(makeMessage("M" + std::to_string(i), MessageStatus::ready));
    pool->run();
    // Batch size 2: all eight are locked at once, four of them wait for a slot.
    ASSERT_TRUE(eventually([&] { return running.load() == 4 && queue->lockedMessages().size() == 8; }));
    EXPECT_EQ(pool->runningTaskCount(), 4);
    handlersMayReturn = true;
    ASSERT_TRUE(eventually([&] { return allFinished(); }));
    EXPECT_EQ(peak.load(), 4);
    pool->stop();
    release(pool);
}

TEST_F(PoolFixture, FailedIterationsBackOffExponentially) {
    LogCapture capture;
    queue->popFailures = 5;
    queue->save(makeMessage("M", MessageStatus::ready));
    auto pool = makePool("R", countingHandler());
    pool->run();
    ASSERT_TRUE(eventually([&] { return handledCount() == 1; }));
    // The loop says so after launching the message, maybe after its handler ran.
    EXPECT_TRUE(
        eventually([&] { return capture.sink->contains("TaskPool | Loop | recovered after 5 error(s)"); }));
    auto sleeps = clock->delays();
    // Leaves out the end-of-work debounce and the heartbeat's waits, which
    // count from its last beat and so come a little under 15 s on a slow run.
    sleeps.erase(
        std::remove_if(sleeps.begin(), sleeps.end(), [](long long d) { return d == 100 || d > 8000; }),
        sleeps.end());
    EXPECT_EQ(std::vector<long long>(sleeps.begin(), sleeps.begin() + 5),
              (std::vector<long long>{500, 1000, 2000, 4000, 8000}));
    EXPECT_TRUE(
        capture.sink->contains("TaskPool | Loop | iteration error (#5) — backing off 8000ms before retry"));
    pool->stop();
    release(pool);
}

TEST_F(PoolFixture, FinishIsRetriedThenDemotedToReady) {
    LogCapture capture;
    queue->finishFailures = 3;
    queue->save(makeMessage("M", MessageStatus::ready));
    auto pool = makePool("R", countingHandler());
    pool->run();
    ASSERT_TRUE(eventually([&] { return queue->message("M")->status == MessageStatus::done; }));
    EXPECT_TRUE(capture.sink->contains("persisting done failed (attempt 3/8)"));
    EXPECT_TRUE(capture.sink->contains(
        "persisting done failed (attempt 1/8): SQLite error 5: database is locked — retrying in 50ms"));
    EXPECT_TRUE(
        capture.sink->contains("(attempt 2/8): SQLite error 5: database is locked — retrying in 100ms"));
    EXPECT_TRUE(
        capture.sink->contains("(attempt 3/8): SQLite error 5: database is locked — retrying in 200ms"));
    EXPECT_FALSE(capture.sink->contains("(attempt 4/8)"));
    pool->stop();

    // Eight failures: the message goes back to ready, without runner or output.
    queue->finishFailures = 8;
    queue->save(makeMessage("N", MessageStatus::ready));
    // The handler stops its pool so the demoted message is not popped again.
    auto second =
        makePool("R2", [](TaskPool::TaskPool& p, const Message&, const Platform::CancellationToken&) {
            p.stop();
            return HandlerResult{MessageStatus::done, std::string("{}"), std::nullopt};
        });
    second->run();
    ASSERT_TRUE(
        eventually([&] { return capture.sink->contains("could not persist done after 8 attempts"); }));
    ASSERT_TRUE(eventually([&] { return second->runningTaskCount() == 0; }));
    auto n = queue->message("N");
    EXPECT_EQ(n->status, MessageStatus::ready);
    EXPECT_FALSE(n->runner);
    EXPECT_FALSE(n->output);
}

TEST_F(PoolFixture, CancellingARunningTaskCascadesAndFreesItsSlot) {
    std::atomic<bool> started{false};
    auto pool =
        makePool("R", [&](TaskPool::TaskPool&, const Message& m, const Platform::CancellationToken& token) {
            if (m.uuid == "P") {
                started = true;
                token.waitForCancellation(std::chrono::seconds(5));
            }
            return HandlerResult{MessageStatus::done, std::nullopt, std::nullopt};
        });
    queue->save(makeMessage("P", MessageStatus::ready));
    queue->save(child("C", "P"));
    queue->save(child("G", "C"));
    pool->run();
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    EXPECT_FALSE(pool->cancelRunningTask("unknown"));
    EXPECT_TRUE(pool->cancelRunningTask("P"));
    ASSERT_TRUE(eventually([&] { return queue->message("G")->status == MessageStatus::cancelled; }));
    EXPECT_EQ(queue->message("P")->status, MessageStatus::cancelled);
    EXPECT_TRUE(eventually([&] { return pool->runningTaskCount() == 0; }));
    pool->stop();
    release(pool);
}

TEST_F(PoolFixture, HeartbeatWaitsFifteenSecondsAndStuckPendingsAreSwept) {
    LogCapture capture;
    auto pool = makePool("R", countingHandler());
    pool->run();
    ASSERT_TRUE(eventually(
        [&] { return capture.sink->contains("TaskPool | Loop | wake-up timeout — speculative pop"); }));
    auto delays = clock->delays();
    EXPECT_NE(std::find(delays.begin(), delays.end(), 15000), delays.end());
    // A child whose parent is done but which was never released.
    queue->save(makeMessage("P", MessageStatus::done));
    queue->save(child("C", "P"));
    EXPECT_TRUE(pool->rescueStuckPendingsIfNeeded());
    EXPECT_TRUE(eventually([&] { return handledCount() == 1; }));
    pool->stop();
    release(pool);
}

TEST_F(PoolFixture, StopAndCancelAllGivesEverythingBack) {
    std::atomic<int> started{0};
    // A clock that does not move: on a running one a slow machine can pass the
    // cancellation time-out before a handler returns, and a task given up has
    // not stored its outcome when the running count reaches 0.
    auto still = std::make_shared<TestClock>(TestClock::Mode::manual);
    auto pool = makePool(
        "R",
        [&](TaskPool::TaskPool&, const Message&, const Platform::CancellationToken& token) {
            ++started;
            // Only the cancellation ends it; the bound keeps a failing test from hanging.
            token.waitForCancellation(std::chrono::minutes(2));
            return HandlerResult{MessageStatus::done, std::nullopt, std::nullopt};
        },
        still);
    pool->setMaxTaskRunning(2);
    for (int i = 0; i < 2; ++i)
        queue->save(makeMessage("M" + std::to_string(i), MessageStatus::ready));
    pool->run();
    ASSERT_TRUE(eventually([&] { return started.load() == 2; }));
    queue->save(makeMessage("HELD", MessageStatus::ready));
    queue->pop(1, pool->runnerId());
    pool->stopAndCancelAll();
    EXPECT_EQ(queue->message("HELD")->status, MessageStatus::ready);
    ASSERT_TRUE(eventually([&] { return pool->runningTaskCount() == 0; }));
    EXPECT_EQ(queue->message("M0")->status, MessageStatus::cancelled);
    pool->requeueCancelledMessages();
    EXPECT_EQ(queue->message("M0")->status, MessageStatus::ready);
    release(pool);
}

// MARK: stopping and releasing the pool from inside its own work

namespace {
// Runs `body` on a thread of its own and reports whether it returned in time.
// A call that hangs cannot be recovered from, so the test process stops. The
// limit only catches a hang: it is as generous as eventually()'s, so a loaded
// machine that is merely slow does not stop the process.
void expectReturnsWithin(const std::function<void()>& body, const char* what,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::promise<void> done;
    auto returned = done.get_future();
    std::thread runner([&] {
        body();
        done.set_value();
    });
    if (returned.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return within %lld ms\n", what,
                     static_cast<long long>(limit.count()));
        std::abort();
    }
    runner.join();
}

// A gate a handler waits on until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};
} // namespace

TEST_F(PoolFixture, StopReturnsWhileTheLoopWaitsForAFreeSlot) {
    Gate gate;
    std::atomic<int> started{0};
    auto pool = TaskPool::TaskPool::make(
        "R", TaskPool::TaskPriority::medium, queue,
        [&](TaskPool::TaskPool&, const Message&, const Platform::CancellationToken&) {
            ++started;
            gate.wait();
            return HandlerResult{MessageStatus::done, std::nullopt, std::nullopt};
        },
        std::nullopt, nullptr, 2, PopPriority(), clock);
    pool->setMaxTaskRunning(1);
    for (int i = 0; i < 3; ++i)
        queue->save(makeMessage("M" + std::to_string(i), MessageStatus::ready, "Test.Command", 10 - i));
    pool->run();
    // Batch size 2 with one slot: the second popped message waits for admission.
    ASSERT_TRUE(eventually([&] { return started.load() == 1 && queue->lockedMessages().size() == 2; }));
    expectReturnsWithin([&] { pool->stop(); }, "stop()");
    gate.release();
    ASSERT_TRUE(eventually([&] { return pool->runningTaskCount() == 0; }));
    EXPECT_EQ(queue->message("M0")->status, MessageStatus::done);
    // The stopped loop gives back what it popped and never launched.
    EXPECT_TRUE(eventually([&] { return queue->message("M1")->status == MessageStatus::ready; }));
    EXPECT_EQ(started.load(), 1);
    release(pool);
}

TEST_F(PoolFixture, AThrowingHandlerFailsItsMessageWithTheReason) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"std::exception", [] { throw std::runtime_error("disk gone"); }, "disk gone"},
        {"int", [] { throw 7; }, "the handler threw a value that is not an exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string parent = std::string("P-") + c.name;
        std::atomic<int> allComplete{0};
        auto pool =
            makePool("R", [&](TaskPool::TaskPool&, const Message& m, const Platform::CancellationToken&) {
                if (m.uuid == parent)
                    c.thrower();
                return HandlerResult{MessageStatus::done, std::nullopt, std::nullopt};
            });
        pool->onAllTasksComplete([&](TaskPool::TaskPool&) { ++allComplete; });
        queue->save(makeMessage(parent, MessageStatus::ready));
        queue->save(child(parent + "-child", parent));
        pool->run();
        ASSERT_TRUE(eventually([&] { return allFinished() && allComplete.load() >= 1; }));
        auto stored = queue->message(parent);
        EXPECT_EQ(stored->status, MessageStatus::failed);
        EXPECT_EQ(stored->runner, pool->runnerId());
        ASSERT_TRUE(stored->output);
        EXPECT_EQ(Platform::JSON::parse(*stored->output).value("failureReason", ""), c.reason);
        // A failed parent releases its children as a failed command does.
        EXPECT_EQ(queue->message(parent + "-child")->status, MessageStatus::done);
        pool->stop();
        release(pool);
    }
}

TEST_F(PoolFixture, DroppingTheLastReferenceInsideACallbackDestroysThePool) {
    enum class Where { taskCompletion, allTasksComplete };
    for (auto where : {Where::taskCompletion, Where::allTasksComplete}) {
        SCOPED_TRACE(where == Where::taskCompletion ? "onTaskCompletion" : "onAllTasksComplete");
        std::mutex holderMutex;
        auto holder = makePool("R", countingHandler());
        std::weak_ptr<TaskPool::TaskPool> weak = holder;
        std::atomic<bool> returned{false};
        auto drop = [&] {
            std::shared_ptr<TaskPool::TaskPool> last;
            {
                std::lock_guard lock(holderMutex);
                last = std::move(holder);
            }
            last.reset();
            returned = true;
        };
        if (where == Where::taskCompletion)
            holder->onTaskCompletion([&](TaskPool::TaskPool&, const std::string&, MessageStatus) { drop(); });
        else
            holder->onAllTasksComplete([&](TaskPool::TaskPool&) { drop(); });
        queue->save(
            makeMessage(std::string("M") + std::to_string(static_cast<int>(where)), MessageStatus::ready));
        {
            std::lock_guard lock(holderMutex);
            holder->run();
        }
        EXPECT_TRUE(eventually([&] { return returned.load(); }));
        EXPECT_TRUE(eventually([&] { return weak.expired(); })); // after the end-of-work check
        if (!returned.load())
            std::abort(); // the pool's destructor waits for itself
    }
}

TEST_F(PoolFixture, RequeueingCancelledMessagesRevivesTheirCascade) {
    std::atomic<bool> started{false};
    auto pool =
        makePool("R", [&](TaskPool::TaskPool&, const Message& m, const Platform::CancellationToken& token) {
            // Only the first run of P waits to be cancelled.
            if (m.uuid == "P" && !started.exchange(true))
                token.waitForCancellation(std::chrono::seconds(5));
            return HandlerResult{MessageStatus::done, std::nullopt, std::nullopt};
        });
    queue->save(makeMessage("P", MessageStatus::ready));
    queue->save(child("C", "P"));
    queue->save(child("G", "C"));
    pool->run();
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    pool->stopAndCancelAll();
    ASSERT_TRUE(eventually([&] { return queue->message("G")->status == MessageStatus::cancelled; }));
    ASSERT_TRUE(eventually([&] { return pool->runningTaskCount() == 0; }));
    ASSERT_EQ(queue->message("P")->status, MessageStatus::cancelled);

    pool->requeueCancelledMessages();
    EXPECT_EQ(queue->message("P")->status, MessageStatus::ready);
    EXPECT_EQ(queue->message("C")->status, MessageStatus::pending);
    EXPECT_EQ(queue->message("G")->status, MessageStatus::pending);

    // The revived workflow runs to its end.
    pool->run();
    EXPECT_TRUE(eventually([&] { return queue->message("G")->status == MessageStatus::done; }));
    pool->stop();
    release(pool);
}

// MARK: runners of other processes

TEST(RunnerIdentity, NamesTheProcessOfThePool) {
    Platform::ProcessIdentity process{"studio.local", 4242, 987654};
    EXPECT_EQ(TaskPool::processRunnerId("Worker-1", process), "Worker-1@studio.local:4242:987654");
    struct Case {
        std::string runner;
        std::optional<Platform::ProcessIdentity> process;
    };
    const std::vector<Case> cases{
        {"Worker-1@studio.local:4242:987654", process},
        {"a@b@studio.local:4242:987654", process}, // the last @ starts the process
        {"Worker-7", std::nullopt},                // an earlier version's identifier
        {"W@studio.local:42x:1", std::nullopt},
        {"W@studio.local:0:1", std::nullopt},
        {"W@studio.local:4242", std::nullopt},
        {"W@:4242:1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaskPool::runnerProcess(c.runner), c.process) << c.runner;
}

TEST_F(PoolFixture, OnlyLocksOfRunnersKnownToBeGoneAreGivenBack) {
    const auto& self = Platform::ProcessIdentity::current();
    Platform::Process ended(Platform::ProcessConfiguration{"true",
                                                           {},
                                                           std::nullopt,
                                                           std::nullopt,
                                                           "",
                                                           std::nullopt,
                                                           std::chrono::milliseconds(2000),
                                                           std::nullopt});
    ended.launch();
    ASSERT_TRUE(ended.waitUntilExit(std::chrono::seconds(10)));
    auto parent = ::getppid();
    auto live = makePool("Live", countingHandler());
    struct Case {
        std::string runner;
        bool givenBack;
        bool leaseExpired = false;
    };
    const std::vector<Case> cases{
        {"Worker-7", true}, // written without a process
        {TaskPool::processRunnerId("W", {self.host, ended.processIdentifier(), 1}), true},
        {TaskPool::processRunnerId("W", {self.host, self.pid, self.startTime + 1}), true}, // pid reused
        {TaskPool::processRunnerId("Gone", self), true}, // a pool of this process that no longer exists
        {TaskPool::processRunnerId("W", {self.host, parent, *Platform::processStartTime(parent)}), false},
        {TaskPool::processRunnerId("W", {"elsewhere.example", ended.processIdentifier(), 1}), false},
        {TaskPool::processRunnerId("W", {"elsewhere.example", ended.processIdentifier(), 1}), true, true},
        {TaskPool::processRunnerId("W", {self.host, parent, *Platform::processStartTime(parent)}), false,
         true},
        {live->runnerId(), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        queue->save(makeMessage("M" + std::to_string(i), MessageStatus::ready));
        ASSERT_EQ(queue->pop(1, cases[i].runner).size(), 1u);
        if (cases[i].leaseExpired)
            setLockDate("M" + std::to_string(i), std::chrono::system_clock::now() -
                                                     TaskPool::TaskPool::kLeaseExpiry -
                                                     std::chrono::seconds(1));
    }
    auto pool = makePool("R", countingHandler());
    pool->setMaxTaskRunning(0); // gives back at start, runs nothing
    pool->run();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto m = queue->message("M" + std::to_string(i));
        EXPECT_EQ(m->status, cases[i].givenBack ? MessageStatus::ready : MessageStatus::locked)
            << cases[i].runner;
        if (!cases[i].givenBack) {
            EXPECT_EQ(m->runner, cases[i].runner);
        }
    }
    pool->stop();
}

TEST_F(PoolFixture, OutcomesAndGivingBackOnlyTouchMessagesThisRunnerHolds) {
    auto pool = makePool("R", countingHandler());
    auto other = TaskPool::processRunnerId("Other");
    queue->save(makeMessage("MINE", MessageStatus::ready, "Test.Command", 5));
    queue->save(makeMessage("THEIRS", MessageStatus::ready));
    ASSERT_EQ(queue->pop(1, pool->runnerId()).size(), 1u);
    ASSERT_EQ(queue->pop(1, other).size(), 1u);
    auto mine = *queue->message("MINE"), theirs = *queue->message("THEIRS");
    auto stored = queue->finishHeld(
        {{mine, MessageStatus::done, std::string("{}")}, {theirs, MessageStatus::done, std::string("{}")}},
        pool->runnerId());
    EXPECT_EQ(stored, std::vector<std::string>{"MINE"});
    EXPECT_EQ(queue->message("MINE")->status, MessageStatus::done);
    EXPECT_EQ(queue->message("THEIRS")->status, MessageStatus::locked);
    queue->releaseHeld({"MINE", "THEIRS"}, pool->runnerId());
    EXPECT_EQ(queue->message("MINE")->status, MessageStatus::done);
    EXPECT_EQ(queue->message("THEIRS")->status, MessageStatus::locked);
    queue->releaseHeld({"THEIRS"}, other);
    EXPECT_EQ(queue->message("THEIRS")->status, MessageStatus::ready);
    EXPECT_FALSE(queue->message("THEIRS")->runner);
}

TEST_F(PoolFixture, AHandlerThatNeverReturnsIsGivenUpAfterItsCancellation) {
    auto still = std::make_shared<TestClock>(TestClock::Mode::manual);
    Gate gate;
    std::atomic<bool> hung{false};
    auto pool = makePool(
        "R",
        [&](TaskPool::TaskPool&, const Message& m, const Platform::CancellationToken&) {
            if (m.uuid == "HANG") {
                hung = true;
                gate.wait(); // does not look at its token
            } else {
                std::lock_guard lock(mutex);
                ++handled[m.uuid];
            }
            return HandlerResult{MessageStatus::done, std::nullopt, std::nullopt};
        },
        still);
    pool->setMaxTaskRunning(1);
    pool->setCancellationTimeout(std::chrono::seconds(30));
    queue->save(makeMessage("HANG", MessageStatus::ready));
    pool->run();
    ASSERT_TRUE(eventually([&] { return hung.load(); }));

    // The heartbeat renews the lease of the running message.
    setLockDate("HANG", std::chrono::system_clock::now() - std::chrono::hours(1));
    still->advance(TaskPool::TaskPool::kHeartbeat);
    EXPECT_TRUE(eventually([&] {
        return queue->message("HANG")->lockDate > std::chrono::system_clock::now() - std::chrono::minutes(1);
    }));

    queue->save(makeMessage("NEXT", MessageStatus::ready));
    EXPECT_TRUE(pool->cancelRunningTask("HANG"));
    still->advance(std::chrono::seconds(29)); // the time-out has not passed: no wake-up for it ran
    EXPECT_EQ(pool->runningTaskCount(), 1);
    EXPECT_EQ(pool->lostTaskCount(), 0);
    LogCapture capture;
    still->advance(std::chrono::seconds(1));
    ASSERT_TRUE(eventually([&] { return pool->lostTaskCount() == 1; }));
    EXPECT_TRUE(eventually([&] {
        return capture.sink->contains(
            "HANG Test.Command still runs 30000ms after its cancellation — its slot is "
            "counted as lost");
    }));
    // The pool goes on with its one slot.
    ASSERT_TRUE(eventually([&] { return queue->message("NEXT")->status == MessageStatus::done; }));
    EXPECT_EQ(queue->message("HANG")->status, MessageStatus::locked);

    gate.release();
    ASSERT_TRUE(eventually([&] { return pool->lostTaskCount() == 0; }));
    EXPECT_EQ(queue->message("HANG")->status, MessageStatus::cancelled);
    EXPECT_EQ(pool->runningTaskCount(), 0);
    pool->stop();
    release(pool);
}

// MARK: storing outcomes without waiting for them

namespace {
TaskPool::Finisher::Entry outcomeOf(const std::string& uuid) {
    return {{makeMessage(uuid, MessageStatus::locked), MessageStatus::done, std::nullopt}, {}};
}
} // namespace

TEST(Finisher, OutcomesHandedWhileAGroupIsWrittenFormTheNextGroup) {
    Gate firstWrite;
    std::mutex mutex;
    std::vector<std::vector<std::string>> groups;
    std::vector<std::thread> writers;
    std::atomic<int> starts{0};
    std::unique_ptr<TaskPool::Finisher> finisher;
    finisher = std::make_unique<TaskPool::Finisher>(
        [&](std::vector<TaskPool::Finisher::Entry> group) {
            std::vector<std::string> uuids;
            for (auto& e : group)
                uuids.push_back(e.outcome.message.uuid);
            bool first;
            {
                std::lock_guard lock(mutex);
                first = groups.empty();
                groups.push_back(uuids);
            }
            if (first)
                firstWrite.wait();
        },
        [&] {
            ++starts;
            writers.emplace_back([&] { finisher->drain(); });
        },
        3);
    finisher->hand(outcomeOf("A"));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return groups.size() == 1;
    }));
    // The writer is held: handing in does not wait for it.
    for (auto uuid : {"B", "C", "D", "E"})
        finisher->hand(outcomeOf(uuid));
    EXPECT_EQ(finisher->waitingCount(), 4u);
    firstWrite.release();
    ASSERT_TRUE(eventually([&] { return finisher->waitingCount() == 0 && starts.load() == 1; }));
    writers.front().join();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(groups, (std::vector<std::vector<std::string>>{{"A"}, {"B", "C", "D"}, {"E"}}));
    }
    // An idle finisher starts a writer again.
    finisher->hand(outcomeOf("F"));
    EXPECT_EQ(starts.load(), 2);
    writers.back().join();
    std::lock_guard lock(mutex);
    EXPECT_EQ(groups.back(), std::vector<std::string>{"F"});
}

TEST(Finisher, AWriterWaitsForAFullGroupUntilItsWindowPasses) {
    std::mutex mutex;
    std::vector<std::size_t> groups;
    std::vector<std::thread> writers;
    std::unique_ptr<TaskPool::Finisher> finisher;
    auto make = [&](std::chrono::microseconds window) {
        finisher = std::make_unique<TaskPool::Finisher>(
            [&](std::vector<TaskPool::Finisher::Entry> group) {
                std::lock_guard lock(mutex);
                groups.push_back(group.size());
            },
            [&] { writers.emplace_back([&] { finisher->drain(); }); }, 2, window);
    };
    auto written = [&] {
        std::lock_guard lock(mutex);
        return groups;
    };
    // A long window: the writer started by A waits for B, which fills the group.
    make(std::chrono::minutes(10));
    finisher->hand(outcomeOf("A"));
    finisher->hand(outcomeOf("B"));
    ASSERT_TRUE(eventually([&] { return written().size() == 1; }));
    for (auto& w : writers)
        w.join();
    writers.clear();
    EXPECT_EQ(written(), std::vector<std::size_t>{2});
    // A short one: a lone outcome is written once it has passed.
    make(std::chrono::milliseconds(1));
    finisher->hand(outcomeOf("C"));
    ASSERT_TRUE(eventually([&] { return written().size() == 2; }));
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(written(), (std::vector<std::size_t>{2, 1}));
}

TEST(Finisher, AFailedGroupDoesNotStopTheLaterOnes) {
    std::vector<std::string> written;
    TaskPool::Finisher* self = nullptr;
    TaskPool::Finisher finisher(
        [&](std::vector<TaskPool::Finisher::Entry> group) {
            if (group.front().outcome.message.uuid == "BAD")
                throw DatabaseError(5, "database is locked");
            written.push_back(group.front().outcome.message.uuid);
        },
        [&] { self->drain(); }); // on the handing thread: each hand writes at once
    self = &finisher;
    finisher.hand(outcomeOf("BAD"));
    finisher.hand(outcomeOf("GOOD"));
    EXPECT_EQ(written, std::vector<std::string>{"GOOD"});
}

TEST_F(PoolFixture, ASlotIsFreeBeforeItsOutcomeIsStoredAndTheMessageStaysHeldUntilThen) {
    Gate finishes;
    std::atomic<bool> holdFinishes{true};
    queue->beforeFinish = [&] {
        if (holdFinishes.load())
            finishes.wait();
    };
    std::atomic<int> completions{0};
    auto pool = makePool("R", countingHandler());
    pool->onTaskCompletion([&](TaskPool::TaskPool&, const std::string&, MessageStatus) { ++completions; });
    pool->setMaxTaskRunning(1);
    queue->save(makeMessage("A", MessageStatus::ready, "Test.Command", 10));
    queue->save(makeMessage("B", MessageStatus::ready, "Test.Command", 5));
    pool->run();
    // A's outcome waits to be written, yet B runs in the one slot.
    ASSERT_TRUE(eventually([&] { return handledCount() == 2; }));
    EXPECT_EQ(queue->message("A")->status, MessageStatus::locked);
    EXPECT_EQ(completions.load(), 0); // completions follow the write
    EXPECT_EQ(pool->runningTaskCount(), 2);
    // A restart and a stop with cancellation leave both with this runner: nothing runs twice.
    pool->stop();
    pool->run();
    pool->stopAndCancelAll();
    EXPECT_EQ(queue->message("A")->status, MessageStatus::locked);
    EXPECT_EQ(queue->message("A")->runner, pool->runnerId());
    holdFinishes = false;
    finishes.release();
    ASSERT_TRUE(eventually([&] { return completions.load() == 2 && pool->runningTaskCount() == 0; }));
    EXPECT_EQ(queue->message("A")->status, MessageStatus::done);
    EXPECT_EQ(queue->message("B")->status, MessageStatus::done);
    std::lock_guard lock(mutex);
    EXPECT_EQ(handled, (std::map<std::string, int>{{"A", 1}, {"B", 1}}));
}

TEST_F(PoolFixture, TasksEndingTogetherLeadToOneEndOfWorkCheck) {
    auto still = std::make_shared<TestClock>(TestClock::Mode::manual);
    std::atomic<int> allComplete{0};
    auto pool = makePool("R", countingHandler(), still);
    pool->setMaxTaskRunning(10);
    pool->onAllTasksComplete([&](TaskPool::TaskPool&) { ++allComplete; });
    std::vector<Message> batch;
    for (int i = 0; i < 10; ++i)
        batch.push_back(makeMessage("M" + std::to_string(i), MessageStatus::ready));
    queue->save(batch);
    pool->run();
    ASSERT_TRUE(
        eventually([&] { return allFinished() && handledCount() == 10 && pool->runningTaskCount() == 0; }));
    // A task leaves the running count before it asks for the check: the
    // clock moves only once every task has asked (and let the pool go).
    ASSERT_TRUE(eventually([&] { return pool.use_count() == 1; }));
    EXPECT_EQ(allComplete.load(), 0); // the clock has not moved: no check ran
    still->advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(eventually([&] { return allComplete.load() == 1; }));
    auto delays = still->delays();
    EXPECT_EQ(std::count(delays.begin(), delays.end(), 100), 1); // one wake-up for ten endings
    pool->stop();
    release(pool);
}
