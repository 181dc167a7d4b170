/*
 * Runs tasks, queues, orchestrators, activities, aggregated results and the FIFO queue on real
 * threads and checks their states, callbacks and output. Much of the work happens away from the
 * test's own thread, so a test polls with eventually, or puts an empty block on the queue
 * concerned and waits for it, before it checks such a value. ManualTask keeps a queue slot or a
 * dependency occupied until the test calls finish(), which makes the order of events predictable.
 * Several tests finish their leftover tasks at the end so that the task graph is released.
 */
#include "Pipeline/Concurrency/FIFOTaskQueue.h"
#include "Pipeline/TaskManagement/AggregatedResults.h"
#include "Pipeline/TaskManagement/Orchestrator.h"
#include "Pipeline/TaskManagement/Queue.h"
#include "tests/support/ConfiguredLog.h"
#include "tests/support/Eventually.h"
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>
#include <thread>

using namespace Pipeline;
using namespace std::chrono_literals;

namespace {
using QuilloTest::eventually;

// A task that ends when told to.
class ManualTask : public Task {
public:
    using Task::Task;
    std::atomic<bool> running{false};
    void start() override {
        Task::start();
        // A task cancelled before its start does not get to execute, so the flag is set only once
        // the state confirms it. Tests use it to tell tasks that really started from buffered or
        // cancelled ones.
        if (isExecuting())
            running = true;
    }
};

// Waits for the blocks already on the shared activity queue by running an empty one behind them.
// Blocks that those add in turn can land later, so some callers drain more than once.
void drainActivities() {
    Activity::sharedQueue().sync([] {});
}

// Finishing runs each task's clean-up, which drops the links between tasks
// (and the blocks holding them) that would keep a task graph never run alive.
template <typename T> void finishAll(const std::vector<std::shared_ptr<T>>& tasks) {
    for (auto& t : tasks) {
        t->finish();
        // Waits for what finish() left on the task's own queue, so the clean-up is over before the
        // next task is handled.
        t->syncQueue().sync([] {});
    }
}

// Returns once every start a queue on `lane` had scheduled before the call
// has run: scheduling is one serial order, and so is the lane.
void afterScheduling(const Platform::DispatchQueue& lane) {
    // The probe has a queue of its own, so it shares nothing but the lane with the queue under
    // test and cannot be held back by that queue's suspension or limit.
    auto probeQueue = Queue::make(std::string("probe"), 1, lane);
    probeQueue->activate();
    auto probe = Task::make<ClosureTask>(std::string("probe"), [] {});
    probeQueue->add(probe);
    ASSERT_TRUE(eventually([&] { return probe->isFinished(); }));
}
} // namespace

// A cancelled task still has to pass through the queue to become finished, but its closure, start
// block and ordinary completion block are skipped.
TEST(PipelineTask, CancelledBeforeStartRunsOnlyCancelledCallbacks) {
    auto task = Task::make<ClosureTask>(std::string("work"), [] { FAIL() << "must not run"; });
    std::atomic<int> completed{0}, cancelled{0}, started{0};
    task->addCompletionBlock([&] { ++completed; });
    task->addCancelledCompletionBlock([&] { ++cancelled; });
    task->addStartBlock([&] { ++started; });
    task->cancel();
    auto queue = Queue::make(std::string("q"), 2);
    queue->add(task);
    queue->activate();
    ASSERT_TRUE(eventually([&] { return task->isFinished(); }));
    // The callback may arrive after isFinished turns true, so it gets its own wait. The zero
    // counts are read only after it has run.
    ASSERT_TRUE(eventually([&] { return cancelled.load() == 1; }));
    EXPECT_EQ(completed.load(), 0);
    EXPECT_EQ(started.load(), 0);
}

TEST(PipelineTask, CancellationSpreadsToDependantsAndFinishTwiceIsHarmless) {
    auto a = Task::make<ManualTask>(std::string("A"));
    auto b = Task::make<ClosureTask>(std::vector<std::shared_ptr<Task>>{a}, [] {});
    auto c = Task::make<ClosureTask>(std::vector<std::shared_ptr<Task>>{b}, [] {});
    // The link from A to B is set up asynchronously, and a cancel of A can reach B only through
    // it. B then passes the cancel on to C.
    ASSERT_TRUE(eventually([&] { return a->linkedTasks().size() == 1; }));
    a->cancel();
    EXPECT_TRUE(eventually([&] { return b->isCancelled() && c->isCancelled(); }));
    std::atomic<int> runs{0};
    auto d = Task::make<ManualTask>(std::string("D"));
    d->addCompletionBlock([&] { ++runs; });
    d->start();
    d->finish();
    d->finish();
    ASSERT_TRUE(eventually([&] { return d->isFinished(); }));
    // Lets anything the second finish() queued run first, so an extra completion call would show
    // up in the count.
    d->syncQueue().sync([] {});
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(d->completionBlockCount(), 0u);
    EXPECT_TRUE(d->dependencies().empty());
    finishAll(std::vector<std::shared_ptr<Task>>{a, b, c});
}

// The uuid can be replaced until the task starts. After that setUuid throws and the earlier value
// stays, here X.
TEST(PipelineTask, UuidFreezesAtStartAndUnnamedTasksAreUnknown) {
    auto t = Task::make<ManualTask>(std::nullopt);
    EXPECT_EQ(t->name(), "Unknown");
    drainActivities();
    EXPECT_EQ(t->activity()->getProgress().label, "Unknown");
    t->setUuid("X");
    EXPECT_EQ(t->uuid(), "X");
    t->start();
    EXPECT_THROW(t->setUuid("Y"), TaskError);
    EXPECT_EQ(t->uuid(), "X");
}

TEST(PipelineTask, NotificationsOfAFinishComeInOrder) {
    auto t = Task::make<ManualTask>(std::string("N"));
    std::mutex m;
    std::vector<std::string> seen;
    // The observer can be called on another thread, hence the mutex. The flag tells the call after
    // a change from the one before it.
    t->addChangeObserver([&](const std::string& key, bool did) {
        std::lock_guard lock(m);
        seen.push_back((did ? "did " : "will ") + key);
    });
    t->start();
    // The notifications of the start must all have arrived before the list is cleared, or they
    // would mix with those of the finish.
    t->syncQueue().sync([] {});
    {
        // This guard has to be released before finish(): the observer locks m too, and the sync
        // that follows would wait for it forever.
        std::lock_guard lock(m);
        seen.clear();
    }
    t->finish();
    t->syncQueue().sync([] {});
    std::lock_guard lock(m);
    EXPECT_EQ(seen, (std::vector<std::string>{"will isExecuting", "will isFinished", "did isExecuting",
                                              "did isFinished"}));
}

TEST(PipelineTask, ResultTaskOutputAndFirstDependencyOutput) {
    auto ok = Task::make<ResultTask<int>>(std::string("ok"));
    auto bad = Task::make<ResultTask<int>>(std::string("bad"));
    auto text = Task::make<ResultTask<std::string>>(std::string("text"));
    ok->succeed(42);
    bad->fail(std::make_exception_ptr(std::runtime_error("boom")));
    text->succeed("hello");
    EXPECT_EQ(std::any_cast<int>(ok->output()), 42);
    EXPECT_FALSE(bad->output().has_value());
    auto consumer = Task::make<ManualTask>(std::string("consumer"));
    // The order matters here. For int, the search passes over bad, which has no output, and text,
    // which holds a string, and ends at ok with 42. For double, no dependency fits and the result
    // is empty.
    consumer->addDependency(bad);
    consumer->addDependency(text);
    consumer->addDependency(ok);
    EXPECT_EQ(firstDependencyOutput<int>(*consumer), 42);
    EXPECT_EQ(firstDependencyOutput<std::string>(*consumer), "hello");
    EXPECT_FALSE(firstDependencyOutput<double>(*consumer));
    finishAll(std::vector<std::shared_ptr<Task>>{consumer, ok, bad, text});
}

TEST(PipelineQueue, StartsSuspendedAndBoundsConcurrency) {
    // While suspended the queue starts its tasks on one serial lane, so a probe
    // task that runs there afterwards proves that none of them was started.
    Platform::DispatchQueue lane("suspended-lane");
    auto queue = Queue::make(std::string("bounded"), 2, lane);
    std::atomic<int> started{0}, running{0}, peak{0}, done{0};
    for (int i = 0; i < 6; ++i) {
        queue->add(Task::make<ClosureTask>(std::string("t"), [&] {
            ++started;
            int now = ++running;
            int p = peak.load();
            // Raises peak to now unless another task has already stored a higher value. A failed
            // exchange reloads p, so if one task stores 2 while another holds now = 1, the second
            // sees p = 2 and stops.
            while (now > p && !peak.compare_exchange_weak(p, now)) {
            }
            // Keeps the tasks overlapping long enough for a third one running at the same time to
            // push peak above 2.
            std::this_thread::sleep_for(5ms);
            --running;
            // This is the last captured local a task touches, so once done reaches 6 no closure
            // still needs the other counters.
            ++done;
        }));
    }
    afterScheduling(lane);
    EXPECT_EQ(started.load(), 0);
    EXPECT_EQ(queue->status(), TaskQueueStatus::inactive);
    queue->setUnderlyingQueue(std::nullopt); // the bound is measured on the concurrent queue
    queue->activate();
    ASSERT_TRUE(eventually([&] { return done.load() == 6; }));
    EXPECT_LE(peak.load(), 2);
    auto finished = Task::make<ManualTask>(std::string("f"));
    finished->start();
    finished->finish();
    ASSERT_TRUE(eventually([&] { return finished->isFinished(); }));
    // A task that has already finished must not stay in the queue's list, since nothing would
    // later signal its end.
    queue->add(finished);
    EXPECT_TRUE(eventually([&] { return queue->tasks().empty(); }));
}

// The queue has one slot, which running holds, so waiting cannot have begun when cancelAll() is
// called. The queue is marked cancelled but not suspended, and so it still takes waiting through
// to finished without calling its closure.
TEST(PipelineQueue, CancelAllLeavesQueueRunningAndFinishesWaitingTasks) {
    auto queue = Queue::make(std::string("c"), 1);
    auto running = Task::make<ManualTask>(std::string("running"));
    std::atomic<int> ran{0};
    auto waiting = Task::make<ClosureTask>(std::string("waiting"), [&] { ++ran; });
    queue->add(running);
    queue->add(waiting);
    queue->activate();
    ASSERT_TRUE(eventually([&] { return running->running.load(); }));
    queue->cancelAll();
    EXPECT_EQ(queue->status(), TaskQueueStatus::cancelled);
    EXPECT_FALSE(queue->isSuspended());
    ASSERT_TRUE(eventually([&] { return running->isCancelled() && waiting->isCancelled(); }));
    // Frees the only slot. Until then the queue cannot get to the cancelled task behind it.
    running->finish();
    ASSERT_TRUE(eventually([&] { return waiting->isFinished(); }));
    EXPECT_EQ(ran.load(), 0);
}

TEST(PipelineOrchestrator, LimitBuffersAndSchedulesInOrder) {
    // The test does not activate this queue itself; the waits further down rely on the
    // orchestrator's run in outer to set it going.
    auto subQueue = Queue::make(std::string("subtasks"), 2);
    auto orchestrator =
        Task::make<Orchestrator>(std::string("O"), subQueue, BackPressureStrategy::limitTo(2));
    std::vector<std::shared_ptr<ManualTask>> tasks;
    std::vector<std::shared_ptr<Task>> asTasks;
    for (int i = 0; i < 5; ++i) {
        tasks.push_back(Task::make<ManualTask>("s" + std::to_string(i)));
        asTasks.push_back(tasks.back());
    }
    orchestrator->add(asTasks, false);
    orchestrator->freeze();
    EXPECT_THROW(orchestrator->freeze(), OrchestratorError);
    EXPECT_THROW(orchestrator->add(Task::make<ManualTask>(std::string("late"))), OrchestratorError);
    // Of the five subtasks two fit within the limit, which leaves 5 - 2 = 3 in the buffer.
    EXPECT_EQ(orchestrator->bufferedCount(), 3u);
    auto outer = Queue::make(std::string("outer"), 1);
    outer->add(orchestrator);
    outer->activate();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(eventually([&] { return tasks[static_cast<std::size_t>(i)]->running.load(); })) << i;
        // While subtask i is unfinished, i and i + 1 hold both slots, so i + 2 must still be
        // buffered. With i = 0, s0 and s1 may run and s2 may not; finishing s0 then lets s2 in.
        // From i = 3 on there is no such subtask left to check.
        if (i + 2 < 5) {
            EXPECT_FALSE(tasks[static_cast<std::size_t>(i + 2)]->running.load());
        }
        tasks[static_cast<std::size_t>(i)]->finish();
    }
    EXPECT_TRUE(eventually([&] { return orchestrator->isFinished(); }));
    EXPECT_FALSE(orchestrator->isCancelled());
}

TEST(PipelineOrchestrator, CancelledSubtaskFreesItsSlot) {
    // The queue would allow four tasks at once, so it is the orchestrator's limit of 1 that holds
    // second back.
    auto subQueue = Queue::make(std::string("subtasks"), 4);
    subQueue->activate();
    auto orchestrator =
        Task::make<Orchestrator>(std::string("O"), subQueue, BackPressureStrategy::limitTo(1));
    auto first = Task::make<ManualTask>(std::string("first"));
    auto second = Task::make<ManualTask>(std::string("second"));
    orchestrator->add(first);
    orchestrator->add(second);
    ASSERT_TRUE(eventually([&] { return first->running.load(); }));
    first->cancel();
    ASSERT_TRUE(eventually([&] { return first->isCancelled(); }));
    // The cancelled subtask is already executing and ends only when told to, so the slot is
    // released here and second can start.
    first->finish();
    EXPECT_TRUE(eventually([&] { return second->running.load(); }));
    // A subtask already finished when offered takes no slot either.
    auto finished = Task::make<ManualTask>(std::string("finished"));
    finished->start();
    finished->finish();
    ASSERT_TRUE(eventually([&] { return finished->isFinished(); }));
    second->finish();
    ASSERT_TRUE(eventually([&] { return orchestrator->unfinishedTasksCount() == 0; }));
    // The count stays at 0 because a finished subtask would never report an end that could bring
    // it down again.
    orchestrator->add(finished);
    EXPECT_EQ(orchestrator->unfinishedTasksCount(), 0);
}

TEST(PipelineOrchestrator, CancelDropsBufferAndFinishes) {
    auto subQueue = Queue::make(std::string("subtasks"), 2);
    subQueue->activate();
    auto orchestrator =
        Task::make<Orchestrator>(std::string("O"), subQueue, BackPressureStrategy::limitTo(2));
    std::vector<std::shared_ptr<ManualTask>> tasks;
    for (int i = 0; i < 5; ++i) {
        tasks.push_back(Task::make<ManualTask>("s" + std::to_string(i)));
        orchestrator->add(tasks.back());
    }
    ASSERT_TRUE(eventually([&] { return tasks[0]->running && tasks[1]->running; }));
    orchestrator->cancel();
    // The orchestrator finishes although the test has not called finish() on s0 and s1, which were
    // running.
    ASSERT_TRUE(eventually([&] { return orchestrator->isFinished(); }));
    for (auto& t : tasks)
        EXPECT_TRUE(eventually([&] { return t->isCancelled(); }));
    // s2 to s4 were over the limit of 2. They are cancelled along with the rest but never get to
    // run.
    for (int i = 2; i < 5; ++i)
        EXPECT_FALSE(tasks[static_cast<std::size_t>(i)]->running.load());
    // Adding after a cancel is accepted without an exception, unlike adding after freeze().
    orchestrator->add(Task::make<ManualTask>(std::string("after")));
    finishAll(tasks);
}

// The fraction is kept between 0 and 1: 15 of 10 counts as 1.0 and -3 of 10 as 0.0. A total of 0
// means there is nothing to do and counts as done, which also avoids a division by zero.
TEST(PipelineActivity, FractionsStatusesAndPercentages) {
    struct Case {
        std::int64_t completed, total;
        double fraction;
        Activity::Status status;
    };
    for (auto c : std::vector<Case>{{0, 0, 1.0, Activity::Status::done},
                                    {0, 10, 0.0, Activity::Status::notStartedYet},
                                    {15, 10, 1.0, Activity::Status::done},
                                    {-3, 10, 0.0, Activity::Status::notStartedYet},
                                    {5, 10, 0.5, Activity::Status::inProgress}}) {
        // Progress takes the total before the completed count, the reverse of the order in Case.
        Progress p{"id", "l", std::nullopt, c.total, c.completed, std::nullopt};
        EXPECT_DOUBLE_EQ(p.fractionCompleted(), c.fraction);
        EXPECT_EQ(Activity::status(p), c.status);
    }
    auto activity = Activity::make("A", "a", std::nullopt, 100, 0);
    std::mutex m;
    std::vector<int> percents;
    auto sub = activity->percentCompletedPublisher().sink([&](const int& v) {
        std::lock_guard lock(m);
        percents.push_back(v);
    });
    activity->update(std::int64_t(29), std::nullopt);
    activity->update(std::int64_t(29), std::nullopt); // unchanged: nothing published
    activity->increment(std::int64_t(1), std::nullopt);
    activity->finish();
    activity->finish();
    drainActivities();
    // The first drain waits for the updates, the second for blocks those updates may have put
    // behind it.
    drainActivities();
    std::lock_guard lock(m);
    // The list opens with the 0 held at subscription. 29 of 100 gives 28 because 0.29 * 100 is
    // slightly below 29 in floating point and the fraction is cut off. The second finish() adds no
    // second 100.
    EXPECT_EQ(percents, (std::vector<int>{0, 28, 30, 100}));
    EXPECT_EQ(activity->getStatus(), Activity::Status::done);
}

TEST(PipelineActivity, FinishFromInsideAnActivityBlockDoesNotDeadlock) {
    auto task = Task::make<ManualTask>(std::string("inside"));
    task->start();
    auto other = Activity::make("B", "b");
    std::atomic<bool> done{false};
    other->readProgress([&](const Progress&) {
        // If finish() waited synchronously for the activity queue, it would wait for the very
        // block it is called from, done would stay false and the check below would time out.
        task->finish(); // runs on the activity queue
        done = true;
    });
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    EXPECT_TRUE(eventually([&] { return task->isFinished(); }));
}

TEST(PipelineActivityGroup, WeightedSumOfSteps) {
    auto group = ActivityGroup::make("G", "group", std::nullopt, PrintType::completedUnitCount, 10, 0);
    auto a = Activity::make("a", "step a", std::nullopt, 10, 0);
    auto b = Activity::make("b", "step b", std::nullopt, 10, 0);
    // Each of the two steps is worth 5 of the group's 10 units, whatever its own total is.
    group->add(std::vector<std::shared_ptr<Activity>>{a, b}, 5);
    a->update(std::int64_t(5), std::nullopt);
    b->update(std::int64_t(2), std::nullopt);
    // A step's change reaches the group through further blocks on the activity queue, so one drain
    // need not be enough.
    for (int i = 0; i < 5; ++i)
        drainActivities();
    auto p = group->getProgress();
    // Step a adds 5/10 * 5 = 2.5 and step b 2/10 * 5 = 1. The count is a whole number, so the half
    // is dropped and 3 remains.
    EXPECT_EQ(p.completedUnitCount, 3);
    ASSERT_TRUE(p.group);
    EXPECT_EQ(p.group->stepsCount, 2);
    a->finish();
    for (int i = 0; i < 5; ++i)
        drainActivities();
    p = group->getProgress();
    // Step indexes start at 0. With a finished, b becomes the active step.
    EXPECT_EQ(p.group->activeStepIndex, 1);
    EXPECT_EQ(p.group->activeStepLabel, "step b");
    EXPECT_EQ(p.completedUnitCount, 6); // 5 + 1
}

TEST(PipelineAggregatedResults, CollectsInSubmissionOrder) {
    using Results = AggregatedResults<int>;
    auto r = Results::make(
        {Results::Result(std::in_place_index<0>, 1),
         Results::Result(std::in_place_index<1>, std::make_exception_ptr(std::runtime_error("x"))),
         Results::Result(std::in_place_index<0>, 2)});
    EXPECT_EQ(r->count(), 3u);
    r->append(2);
    r->appendFailures({});
    EXPECT_EQ(r->outputs(), (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(r->failures().size(), 1u);
    r->setOutputs({9});
    r->append(10);
    // setOutputs() replaced the three earlier outputs with 9 but kept the failure, so r now holds
    // two outputs and one failure.
    EXPECT_EQ(r->outputs(), (std::vector<int>{9, 10}));
    auto mapped =
        r->mapFailures<std::string>([](const std::exception_ptr&) { return std::string("mapped"); });
    EXPECT_EQ(mapped->failures(), std::vector<std::string>{"mapped"});
    auto other = Results::make();
    other->appendContentsOf(r);
    // Appending an object to itself must neither deadlock nor double its contents, so the count
    // stays at 3 instead of 6.
    other->appendContentsOf(other);
    EXPECT_EQ(other->count(), 3u);
}

// A lists B as a dependency and B lists A as a linked task. Each neighbour is therefore printed
// only by name and uuid; printing it in full would go round the cycle without end.
TEST(PipelineTask, DescriptionNamesNeighboursWithoutRecursingThroughACycle) {
    auto a = Task::make<ManualTask>(std::string("A"));
    auto b = Task::make<ManualTask>(std::string("B"));
    auto unnamed = Task::make<ManualTask>(std::nullopt);
    a->addDependency(b);
    a->addDependency(unnamed);
    ASSERT_TRUE(eventually([&] { return b->linkedTasks().size() == 1; }));

    const auto text = a->description();
    EXPECT_EQ(text,
              "Task\n-----\nname: Optional(\"A\")\nstatus: inactive\nisReady: false\nisExecuting: false\n"
              "isFinished: false\ntasks dependencies: [Optional(Task(name: Optional(\"B\"), uuid: \"" +
                  b->uuid() + "\")), Optional(Task(name: Optional(\"Unknown\"), uuid: \"" + unnamed->uuid() +
                  "\"))]\nlinked tasks: []\n");
    EXPECT_NE(b->description().find("linked tasks: [Optional(Task(name: Optional(\"A\"), uuid: \"" +
                                    a->uuid() + "\"))]\n"),
              std::string::npos);

    auto queue = Queue::make(std::string("described"), 1);
    queue->add(a);
    queue->add(b);
    EXPECT_NE(queue->description().find("name: Optional(\"B\")"), std::string::npos);

    // Finishing runs the clean-up, which breaks the cycle between A and B.
    queue->activate();
    // A was added first but waits for its dependencies, so B gets the single slot.
    ASSERT_TRUE(eventually([&] { return b->running.load(); }));
    b->finish();
    // This dependency is in no queue, so the test has to start it by hand before A can become
    // ready.
    unnamed->start();
    unnamed->finish();
    ASSERT_TRUE(eventually([&] { return a->running.load(); }));
    a->finish();
    ASSERT_TRUE(eventually([&] { return a->isFinished() && b->isFinished(); }));
    EXPECT_TRUE(eventually([&] { return a->tasksDependencies().empty() && b->linkedTasks().empty(); }));
}

TEST(PipelineFIFOTaskQueue, RunsInOrderAndDropsOldestWhenFull) {
    auto queue = FIFOTaskQueue<int>::make(2);
    std::mutex m;
    std::vector<std::string> ran;
    std::atomic<bool> release{false};
    auto unit = [&](std::string name, bool block = false) {
        // name and block are copied because they are parameters of unit and are gone when the
        // closure runs. The other locals outlive the queue's work and are captured by reference.
        return [&, name, block](const Platform::CancellationToken&) {
            while (block && !release.load())
                std::this_thread::sleep_for(1ms);
            std::lock_guard lock(m);
            ran.push_back(name);
            return 1;
        };
    };
    queue->enqueue(unit("running", true));
    EXPECT_FALSE(queue->enqueue(unit("A")));
    EXPECT_FALSE(queue->enqueue(unit("B")));
    // The limit of 2 counts waiting units, not the running one. A and B fill it, so C pushes out
    // A, the oldest, and enqueue returns the dropped unit.
    auto dropped = queue->enqueue(unit("C"));
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(dropped->isCancelled());
    EXPECT_FALSE(dropped->hasStarted());
    release = true;
    ASSERT_TRUE(eventually([&] { return queue->isIdle(); }));
    std::lock_guard lock(m);
    EXPECT_EQ(ran, (std::vector<std::string>{"running", "B", "C"}));
}

TEST(PipelineModule, ItsLinesReachTheConfiguredDestinations) {
    QuilloTest::ConfiguredLog log;
    PipelineModule::logger()->error("[Orchestrator] a line for the log file");
    // The message passed in carries only the [Orchestrator] part; the module and level tags in
    // front of it come from the logging set-up.
    EXPECT_NE(log.text().find("[Pipeline] [error] [Orchestrator] a line for the log file"), std::string::npos)
        << log.text();
}

TEST(PipelineFIFOTaskQueue, AFailureIsLoggedToThePipelineLoggerAndTheNextUnitRuns) {
    // The logger is shared by the whole module, so it is kept here and put back at the end for the
    // tests that follow.
    auto previous = PipelineModule::logger();
    // The sink refers to this stream without owning it. Declared before backend and logger, the
    // stream is destroyed after them.
    auto lines = std::make_shared<std::ostringstream>();
    auto backend = std::make_shared<spdlog::logger>("pipeline-test",
                                                    std::make_shared<spdlog::sinks::ostream_sink_mt>(*lines));
    // Only level and message are printed, with no time, so the output can be compared as a whole.
    backend->set_pattern("%l %v");
    auto logger = std::make_shared<Platform::Logger>("pipeline-test", backend, Platform::LogLevel::verbose);
    PipelineModule::setLogger(logger);

    auto queue = FIFOTaskQueue<int>::make(0);
    std::atomic<bool> release{false};
    std::atomic<int> after{0};
    // The return type is spelled out because a body that only throws would be deduced as void,
    // while the queue expects int.
    queue->enqueue([&](const Platform::CancellationToken&) -> int {
        while (!release.load())
            std::this_thread::sleep_for(1ms);
        throw std::runtime_error("unit failed");
    });
    for (int i = 0; i < 3; ++i) // no limit: nothing is dropped
        EXPECT_FALSE(queue->enqueue([&](const Platform::CancellationToken&) { return ++after; }));
    release = true;
    ASSERT_TRUE(eventually([&] { return queue->isIdle(); }));
    EXPECT_EQ(after.load(), 3);
    logger->flush();
    EXPECT_EQ(lines->str(), "error scheduleNext(): unit failed\n");
    PipelineModule::setLogger(previous);
}
