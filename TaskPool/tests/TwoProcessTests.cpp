// Two processes on one message database: the second one is this test program
// started again, running only the SecondProcess test.
#include "../../MessageQueue/tests/QueueTestSupport.h"
#include "Platform/Process/Process.h"
#include "TaskPool/TaskPool.h"
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <errno.h>
#include <gtest/gtest.h>
#include <map>
#include <set>

extern char** environ;

using namespace MessageQueue;
using namespace MessageQueueTest;
using TaskPool::HandlerResult;

namespace {
constexpr const char* kFolderVariable = "QUILLO_TASKPOOL_SECOND_PROCESS_FOLDER";

std::shared_ptr<TaskPool::TaskPool> makePool(std::shared_ptr<GRDBMessageQueue> queue,
                                             TaskPool::MessageHandler handler) {
    return TaskPool::TaskPool::make("W", TaskPool::TaskPriority::medium, std::move(queue), std::move(handler),
                                    std::nullopt, nullptr, 1, PopPriority(), std::make_shared<TestClock>());
}

Platform::ProcessResult runSecondProcess(const std::filesystem::path& folder) {
    Platform::ProcessEnvironment environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    environment[kFolderVariable] = folder.string();
    Platform::ProcessConfiguration configuration;
    configuration.executable = program_invocation_name;
    configuration.arguments = {"--gtest_filter=SecondProcess.*"};
    configuration.environment = environment;
    configuration.timeout = std::chrono::seconds(60);
    return Platform::Process::run(configuration);
}
} // namespace

// The half of the test that runs in the second process: a pool with the same
// name as the first process's starts on the database while all the first
// process's messages are running, and tries to take them.
TEST(SecondProcess, StartsAPoolWithTheSameName) {
    const char* folder = std::getenv(kFolderVariable);
    if (!folder)
        GTEST_SKIP() << "started by TwoProcesses tests only";
    auto queue = std::make_shared<GRDBMessageQueue>(openTestDatabase(folder));
    std::atomic<int> handled{0};
    auto pool = makePool(queue, [&](TaskPool::TaskPool&, const Message&, const Platform::CancellationToken&) {
        ++handled;
        return HandlerResult{MessageStatus::done, std::nullopt, std::nullopt};
    });
    pool->run(); // gives back the locks it may reclaim before it returns
    auto popped = queue->pop(100, pool->runnerId());
    pool->stop();
    std::printf("second process: popped %zu, handled %d\n", popped.size(), handled.load());
}

TEST(TwoProcesses, ASecondProcessNeverRunsTheFirstProcessesMessages) {
    TempDir dir;
    auto queue =
        std::make_shared<GRDBMessageQueue>(openTestDatabase(dir.path()), std::make_shared<TestClock>());
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::map<std::string, int> handled;
    auto pool =
        makePool(queue, [&](TaskPool::TaskPool&, const Message& m, const Platform::CancellationToken&) {
            std::unique_lock lock(mutex);
            ++handled[m.uuid];
            cv.notify_all();
            cv.wait(lock, [&] { return open; });
            return HandlerResult{MessageStatus::done, std::nullopt, std::nullopt};
        });
    constexpr int kRunning = 8;
    pool->setMaxTaskRunning(kRunning);
    for (int i = 0; i < kRunning; ++i)
        queue->save(makeMessage("M" + std::to_string(i), MessageStatus::ready));
    pool->run();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10),
                                [&] { return static_cast<int>(handled.size()) == kRunning; }));
    }
    std::map<std::string, std::optional<Date>> lockDates;
    for (auto& m : queue->lockedMessages())
        lockDates[m.uuid] = m.lockDate;
    ASSERT_EQ(lockDates.size(), static_cast<std::size_t>(kRunning));

    auto second = runSecondProcess(dir.path());
    EXPECT_TRUE(second.succeeded()) << second.standardOutput << second.standardError;
    EXPECT_NE(second.standardOutput.find("second process: popped 0, handled 0"), std::string::npos)
        << second.standardOutput;
    // Every running message is still locked by this process, as it locked it.
    for (auto& [uuid, lockDate] : lockDates) {
        auto m = queue->message(uuid);
        EXPECT_EQ(m->status, MessageStatus::locked) << uuid;
        EXPECT_EQ(m->runner, pool->runnerId()) << uuid;
        EXPECT_EQ(m->lockDate, lockDate) << uuid;
    }

    {
        std::lock_guard lock(mutex);
        open = true;
    }
    cv.notify_all();
    ASSERT_TRUE(eventually([&] { return queue->countActive() == 0; }));
    pool->stop();
    std::weak_ptr<TaskPool::TaskPool> weak = pool;
    pool.reset();
    EXPECT_TRUE(eventually([&] { return weak.expired(); }));
    std::lock_guard lock(mutex);
    for (auto& [uuid, n] : handled)
        EXPECT_EQ(n, 1) << uuid;
}
