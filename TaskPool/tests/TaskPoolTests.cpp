#include "../../MessageQueue/tests/QueueTestSupport.h"
#include "TaskPool/TaskPool.h"
#include <atomic>
#include <gtest/gtest.h>
#include <map>

using namespace MessageQueue;
using namespace MessageQueueTest;
using TaskPool::HandlerResult;

namespace {
// A queue whose pops and finishes can be made to fail a number of times.
class FlakyQueue : public GRDBMessageQueue {
public:
    using GRDBMessageQueue::GRDBMessageQueue;
    std::atomic<int> popFailures{0};
    std::atomic<int> finishFailures{0};
    using GRDBMessageQueue::pop;
    std::vector<Message> pop(std::int64_t max, const std::optional<std::string>& runner) override {
        if (popFailures.load() > 0) {
            --popFailures;
            throw DatabaseError(5, "database is locked");
        }
        return GRDBMessageQueue::pop(max, runner);
    }
    std::optional<Message> finish(const Message& m, MessageStatus s, const std::optional<std::string>& o,
                                  const std::optional<std::string>& r) override {
        if (finishFailures.load() > 0) {
            --finishFailures;
            throw DatabaseError(5, "database is locked");
        }
        return GRDBMessageQueue::finish(m, s, o, r);
    }
};

struct PoolFixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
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
                                                 std::shared_ptr<MessageQueue::Clock> poolClock = nullptr) {
        return TaskPool::TaskPool::make(runner, TaskPool::TaskPriority::medium, queue, std::move(handler),
                                        std::nullopt, nullptr, 1, PopPriority(),
                                        poolClock ? poolClock : clock);
    }
    bool allFinished() { return queue->countActive() == 0; }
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
    // An earlier life of runner R popped them and died before finishing.
    ASSERT_EQ(queue->pop(3, std::string("R")).size(), 3u);
    auto other = makePool("someone-else", countingHandler()); // alive, holds its lock
    queue->save(makeMessage("OTHER", MessageStatus::ready));
    queue->pop(1, std::string("someone-else"));
    LogCapture capture;
    auto pool = makePool("R", countingHandler());
    pool->run();
    ASSERT_TRUE(eventually([&] { return handledCount() == 3; }));
    EXPECT_TRUE(
        capture.sink->contains("TaskPool | Rehydrate 3 messages (skipped 0 still running in-memory) for R"));
    EXPECT_TRUE(eventually([&] { return queue->message("M0")->status == MessageStatus::done; }));
    EXPECT_EQ(queue->message("OTHER")->status, MessageStatus::locked);
    pool->stop();
}

TEST_F(PoolFixture, LocksOfRunnersThatNoLongerExistAreGivenBack) {
    auto busy = makePool("B", countingHandler());
    queue->save(makeMessage("OLD", MessageStatus::ready));
    queue->save(makeMessage("HELD", MessageStatus::ready));
    queue->pop(1, std::string("Worker-7")); // a worker of an earlier run
    queue->pop(1, std::string("B"));        // a live pool of this process holds it
    auto pool = makePool("Worker-1", countingHandler());
    pool->run();
    ASSERT_TRUE(eventually([&] { return queue->message("OLD")->status == MessageStatus::done; }));
    EXPECT_EQ(handledCount(), 1);
    EXPECT_EQ(queue->message("HELD")->status, MessageStatus::locked);
    pool->stop();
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
    // Real clock: without a working observation the pool would wait 15 s for its heartbeat.
    auto a = makePool("A", countingHandler(), MessageQueue::Clock::system());
    auto b = makePool("B", countingHandler(), MessageQueue::Clock::system());
    a->run();
    b->run();
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // both loops are waiting
    a->stop();
    queue->save(makeMessage("M", MessageStatus::ready));
    EXPECT_TRUE(eventually([&] { return handledCount() == 1; }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(queue->message("M")->runner, "B");
    b->stop();
}

TEST_F(PoolFixture, ZeroLimitPausesAndPositiveLimitResumes) {
    auto pool = makePool("R", countingHandler());
    pool->run();
    pool->setMaxTaskRunning(0);
    EXPECT_TRUE(pool->isRunning());
    queue->save(makeMessage("M", MessageStatus::ready));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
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
    std::atomic<bool> release{false};
    auto pool = TaskPool::TaskPool::make(
        "R", TaskPool::TaskPriority::medium, queue,
        [&](TaskPool::TaskPool&, const Message&, const Platform::CancellationToken&) {
            int now = ++running;
            int p = peak.load();
            while (now > p && !peak.compare_exchange_weak(p, now)) {
            }
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --running;
            return HandlerResult{MessageStatus::done, std::nullopt, std::nullopt};
        },
        std::nullopt, nullptr, 2, PopPriority(), clock);
    for (int i = 0; i < 8; ++i)
        queue->save(makeMessage("M" + std::to_string(i), MessageStatus::ready));
    pool->run();
    ASSERT_TRUE(eventually([&] { return running.load() == 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(pool->runningTaskCount(), 4);
    EXPECT_EQ(queue->countReadyOrLocked(), 8); // batch size 2: all eight locked at once
    release = true;
    ASSERT_TRUE(eventually([&] { return allFinished(); }));
    EXPECT_EQ(peak.load(), 4);
    pool->stop();
}

TEST_F(PoolFixture, FailedIterationsBackOffExponentially) {
    LogCapture capture;
    queue->popFailures = 5;
    queue->save(makeMessage("M", MessageStatus::ready));
    auto pool = makePool("R", countingHandler());
    pool->run();
    ASSERT_TRUE(eventually([&] { return handledCount() == 1; }));
    EXPECT_TRUE(capture.sink->contains("TaskPool | Loop | recovered after 5 error(s)"));
    auto sleeps = clock->sleeps();
    sleeps.erase(std::remove(sleeps.begin(), sleeps.end(), 100), sleeps.end()); // the end-of-work debounce
    EXPECT_EQ(std::vector<long long>(sleeps.begin(), sleeps.begin() + 5),
              (std::vector<long long>{500, 1000, 2000, 4000, 8000}));
    EXPECT_TRUE(
        capture.sink->contains("TaskPool | Loop | iteration error (#5) — backing off 8000ms before retry"));
    pool->stop();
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
}

TEST_F(PoolFixture, HeartbeatWaitsFifteenSecondsAndStuckPendingsAreSwept) {
    LogCapture capture;
    auto pool = makePool("R", countingHandler());
    pool->run();
    ASSERT_TRUE(eventually(
        [&] { return capture.sink->contains("TaskPool | Loop | wake-up timeout — speculative pop"); }));
    auto timeouts = clock->timeouts();
    ASSERT_FALSE(timeouts.empty());
    EXPECT_EQ(timeouts.front(), 15000);
    // A child whose parent is done but which was never released.
    queue->save(makeMessage("P", MessageStatus::done));
    queue->save(child("C", "P"));
    EXPECT_TRUE(pool->rescueStuckPendingsIfNeeded());
    EXPECT_TRUE(eventually([&] { return handledCount() == 1; }));
    pool->stop();
}

TEST_F(PoolFixture, StopAndCancelAllGivesEverythingBack) {
    std::atomic<int> started{0};
    auto pool =
        makePool("R", [&](TaskPool::TaskPool&, const Message&, const Platform::CancellationToken& token) {
            ++started;
            token.waitForCancellation(std::chrono::seconds(5));
            return HandlerResult{MessageStatus::done, std::nullopt, std::nullopt};
        });
    pool->setMaxTaskRunning(2);
    for (int i = 0; i < 2; ++i)
        queue->save(makeMessage("M" + std::to_string(i), MessageStatus::ready));
    pool->run();
    ASSERT_TRUE(eventually([&] { return started.load() == 2; }));
    queue->save(makeMessage("HELD", MessageStatus::ready));
    queue->pop(1, std::string("R"));
    pool->stopAndCancelAll();
    EXPECT_EQ(queue->message("HELD")->status, MessageStatus::ready);
    ASSERT_TRUE(eventually([&] { return pool->runningTaskCount() == 0; }));
    EXPECT_EQ(queue->message("M0")->status, MessageStatus::cancelled);
    pool->requeueCancelledMessages();
    EXPECT_EQ(queue->message("M0")->status, MessageStatus::ready);
}
