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
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <unistd.h>

extern char** environ;

using namespace MessageQueue;
using namespace MessageQueueTest;
using TaskPool::HandlerResult;

namespace {
constexpr const char* kFolderVariable = "QUILLO_TASKPOOL_SECOND_PROCESS_FOLDER";
// Which half the second process runs.
constexpr const char* kRoleVariable = "QUILLO_TASKPOOL_SECOND_PROCESS_ROLE";
constexpr const char* kRunsUntilKilled = "runsUntilKilled";

std::shared_ptr<TaskPool::TaskPool> makePool(std::shared_ptr<GRDBMessageQueue> queue,
                                             TaskPool::MessageHandler handler) {
    return TaskPool::TaskPool::make("W", TaskPool::TaskPriority::medium, std::move(queue), std::move(handler),
                                    std::nullopt, nullptr, 1, PopPriority(), std::make_shared<TestClock>());
}

Platform::ProcessConfiguration secondProcess(const std::filesystem::path& folder, const std::string& role,
                                             const std::string& test) {
    Platform::ProcessEnvironment environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    environment[kFolderVariable] = folder.string();
    environment[kRoleVariable] = role;
    Platform::ProcessConfiguration configuration;
    configuration.executable = program_invocation_name;
    configuration.arguments = {"--gtest_filter=SecondProcess." + test};
    configuration.environment = environment;
    configuration.timeout = std::chrono::seconds(60);
    return configuration;
}

Platform::ProcessResult runSecondProcess(const std::filesystem::path& folder) {
    return Platform::Process::run(secondProcess(folder, "sameName", "StartsAPoolWithTheSameName"));
}

bool playsRole(const char* role) {
    const char* played = std::getenv(kRoleVariable);
    return std::getenv(kFolderVariable) && played && std::string(played) == role;
}

// One identifier a line, as the second process's handler wrote them.
std::map<std::string, int> runsIn(const std::filesystem::path& file) {
    std::map<std::string, int> runs;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            ++runs[line];
    return runs;
}
} // namespace

// The half of the test that runs in the second process: a pool with the same
// name as the first process's starts on the database while all the first
// process's messages are running, and tries to take them.
TEST(SecondProcess, StartsAPoolWithTheSameName) {
    const char* folder = std::getenv(kFolderVariable);
    if (!playsRole("sameName"))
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

// The half that is killed: a pool runs the messages, its handler noting each
// run in a file, until the first process ends this one.
TEST(SecondProcess, RunsMessagesUntilKilled) {
    if (!playsRole(kRunsUntilKilled))
        GTEST_SKIP() << "started by TwoProcesses tests only";
    const std::filesystem::path folder = std::getenv(kFolderVariable);
    auto queue = std::make_shared<GRDBMessageQueue>(openTestDatabase(folder));
    const int runs = ::open((folder / "runs").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(runs, 0);
    auto pool = TaskPool::TaskPool::make(
        "W", TaskPool::TaskPriority::medium, queue,
        [runs](TaskPool::TaskPool&, const Message& m, const Platform::CancellationToken&) {
            const std::string line = m.uuid + "\n";
            EXPECT_EQ(::write(runs, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            return HandlerResult{MessageStatus::done, std::nullopt, std::nullopt};
        },
        std::nullopt, nullptr, 4);
    pool->setMaxTaskRunning(8);
    pool->run();
    // Ended from outside long before this passes.
    Platform::CancellationToken().waitForCancellation(std::chrono::seconds(60));
    ADD_FAILURE() << "not ended by the first process";
}

// A process ended while it runs messages: on the next start, the messages it
// had stored as finished stay as they are and never run again; those it held
// (running, or finished and not stored yet) run again, once; nothing is lost.
TEST(TwoProcesses, AfterAKillOnlyMessagesWithoutAStoredOutcomeRunAgain) {
    TempDir dir;
    auto queue =
        std::make_shared<GRDBMessageQueue>(openTestDatabase(dir.path()), std::make_shared<TestClock>());
    constexpr int kMessages = 3000;
    std::vector<Message> batch;
    for (int i = 0; i < kMessages; ++i)
        batch.push_back(makeMessage("M" + std::to_string(i), MessageStatus::ready));
    queue->save(batch);

    Platform::Process second(secondProcess(dir.path(), kRunsUntilKilled, "RunsMessagesUntilKilled"));
    second.launch();
    const auto runsFile = dir.path() / "runs";
    ASSERT_TRUE(eventually([&] {
        auto runs = runsIn(runsFile);
        return runs.size() >= 300;
    }));
    second.terminate();
    ASSERT_TRUE(second.waitUntilExit(std::chrono::seconds(20)));

    std::set<std::string> storedAtKill, heldAtKill;
    for (auto& m : queue->messages(MessageStatus::done))
        storedAtKill.insert(m.uuid);
    for (auto& m : queue->lockedMessages())
        heldAtKill.insert(m.uuid);
    const auto killedRuns = runsIn(runsFile);
    ASSERT_LT(killedRuns.size(), static_cast<std::size_t>(kMessages)) << "ended after all its work";
    for (auto& [uuid, n] : killedRuns) {
        EXPECT_EQ(n, 1) << uuid;
        EXPECT_TRUE(storedAtKill.count(uuid) || heldAtKill.count(uuid)) << uuid << " ran and was lost";
    }
    for (auto& uuid : storedAtKill)
        EXPECT_TRUE(killedRuns.count(uuid)) << uuid;

    std::mutex mutex;
    std::map<std::string, int> rerun;
    auto pool =
        makePool(queue, [&](TaskPool::TaskPool&, const Message& m, const Platform::CancellationToken&) {
            std::lock_guard lock(mutex);
            ++rerun[m.uuid];
            return HandlerResult{MessageStatus::done, std::nullopt, std::nullopt};
        });
    pool->setMaxTaskRunning(8);
    pool->run(); // gives back the locks of the ended process
    ASSERT_TRUE(eventually([&] { return queue->countActive() == 0; }, std::chrono::seconds(60)));
    pool->stop();
    EXPECT_EQ(queue->messages(MessageStatus::done).size(), static_cast<std::size_t>(kMessages));
    std::lock_guard lock(mutex);
    for (auto& [uuid, n] : rerun) {
        EXPECT_EQ(n, 1) << uuid;
        EXPECT_FALSE(storedAtKill.count(uuid)) << uuid << " was stored as done and ran again";
    }
    for (auto& uuid : heldAtKill)
        EXPECT_TRUE(rerun.count(uuid)) << uuid << " was held at the kill and never ran again";
    EXPECT_EQ(rerun.size() + storedAtKill.size(), static_cast<std::size_t>(kMessages));
}
