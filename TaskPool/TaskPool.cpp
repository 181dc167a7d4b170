#include "TaskPool/TaskPool.h"

#include "Core/StructuredConcurrency/AsyncSemaphore.h"
#include "Core/StructuredConcurrency/TimeoutErrors.h"
#include "Core/TimeTracker/TimeTracker.h"
#include "MessageQueue/MessageQueueModule.h"
#include "Platform/Foundation/JSON.h"
#include "TaskPool/Support/RunnerIdentity.h"
#include <algorithm>
#include <map>
#include <set>

namespace TaskPool {

namespace {
auto log() {
    return MessageQueue::MessageQueueModule::logger();
}
const char* boolText(bool b) {
    return b ? "true" : "false";
}
// Message tasks may block in their handlers; the pool's limit keeps fewer of them running.
constexpr std::size_t kMessageLanes = 64;
constexpr std::size_t kControlThreads = 2;
// A write of outcomes costs about the same for one as for many: the writer
// gathers up to this many, waiting this long at most for the oldest.
constexpr std::size_t kOutcomeGroup = 64;
constexpr std::chrono::microseconds kOutcomeWindow{5000};
// The work in the queue is counted up to this many messages.
constexpr std::int64_t kWorkCountBound = 1000;

// The output stored for a handler that threw instead of returning a result.
std::string failureOutput(const std::string& reason) {
    return Platform::JSON{{"failureReason", reason}}.dump();
}

bool isStoredOutcome(MessageStatus s) {
    return s == MessageStatus::done || s == MessageStatus::failed || s == MessageStatus::cancelled ||
           s == MessageStatus::stop;
}
} // namespace

namespace {
// Runner identifiers of the pools alive in this process. Never destroyed: a
// dispatch thread can drop the last reference to a pool after main returned.
std::mutex& registryMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::multiset<std::string>& liveRunners() {
    static auto* runners = new std::multiset<std::string>;
    return *runners;
}
} // namespace

std::shared_ptr<TaskPool> TaskPool::make(std::optional<std::string> runnerId, TaskPriority priority,
                                         std::shared_ptr<MessageQueue::MessageQueue> messageQueue,
                                         MessageHandler messageHandler,
                                         std::optional<MessageQueue::NameSet> managedMessageNames,
                                         std::function<void(int)> notifyChangeRunning,
                                         int batchSizeOfMessagesToRun, MessageQueue::PopPriority popPriority,
                                         std::shared_ptr<Platform::Clock> clock) {
    return std::shared_ptr<TaskPool>(new TaskPool(
        processRunnerId(runnerId ? *runnerId : Platform::hostName()), priority, std::move(messageQueue),
        std::move(messageHandler), std::move(managedMessageNames), std::move(notifyChangeRunning),
        batchSizeOfMessagesToRun, std::move(popPriority), std::move(clock)));
}

TaskPool::TaskPool(std::string runnerId, TaskPriority priority,
                   std::shared_ptr<MessageQueue::MessageQueue> queue, MessageHandler handler,
                   std::optional<MessageQueue::NameSet> names, std::function<void(int)> notify, int batchSize,
                   MessageQueue::PopPriority popPriority, std::shared_ptr<Platform::Clock> clock)
    : runnerId_(std::move(runnerId)), priority_(priority), batchSizeOfMessagesToRun_(batchSize),
      popPriority_(std::move(popPriority)), messageQueue_(std::move(queue)),
      managedMessageNames_(std::move(names)), messageHandler_(std::move(handler)), clock_(std::move(clock)),
      // One banked wake-up: a signal given while the loop is busy (a slot freed,
      // a message released) is not lost, so the loop never sleeps on ready work.
      waitNewSemaphore_(Core::AsyncSemaphore::make(1)), notifyChangeRunning_(std::move(notify)),
      outcomes_([this](std::vector<Finisher::Entry> group) { storeGroup(std::move(group)); },
                // The writer holds the pool until every outcome handed in is stored.
                [this] { finishing_.async([pool = shared_from_this()] { pool->outcomes_.drain(); }); },
                kOutcomeGroup, kOutcomeWindow),
      finishing_("io.tavik.TaskPool.outcomes." + runnerId_, Platform::DispatchQueue::Attributes::serial,
                 clock_),
      completing_("io.tavik.TaskPool.completions." + runnerId_, Platform::DispatchQueue::Attributes::serial,
                  clock_),
      control_("io.tavik.TaskPool.control." + runnerId_, Platform::DispatchQueue::Attributes::concurrent,
               clock_, kControlThreads) {
    std::lock_guard lock(registryMutex());
    liveRunners().insert(runnerId_);
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(registryMutex());
        auto it = liveRunners().find(runnerId_);
        if (it != liveRunners().end())
            liveRunners().erase(it);
    }
    stop();
    std::optional<Platform::CancellationToken> endOfWork;
    {
        std::lock_guard lock(mutex_);
        destroying_ = true;
        endOfWork = std::exchange(pendingEndOfWork_, std::nullopt);
    }
    if (endOfWork)
        endOfWork->cancel();
    if (loopThread_.joinable())
        loopThread_.join();
    // The queues stop with the members: message tasks still waiting to start
    // find the pool gone and give their messages back.
}

// MARK: accessors

bool TaskPool::isRunning() const {
    std::lock_guard lock(mutex_);
    return isObserving_;
}

int TaskPool::possibleMaxRunningTask() const {
    std::lock_guard lock(mutex_);
    return possibleMaxRunningTask_;
}

int TaskPool::runningTaskCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(runningTasksPerUuid_.size());
}

int TaskPool::occupiedSlotsLocked() const {
    return static_cast<int>(runningTasksPerUuid_.size()) - finishingCount_;
}

std::vector<RunningTaskInfo> TaskPool::runningTasks() const {
    std::lock_guard lock(mutex_);
    std::vector<RunningTaskInfo> list;
    for (const auto& [uuid, task] : runningTasksPerUuid_)
        list.push_back({task.sessionUuid, task.name});
    return list;
}

void TaskPool::onTaskCompletion(TaskCompletion completion) {
    std::lock_guard lock(mutex_);
    taskCompletions_.push_back(std::move(completion));
}

void TaskPool::onAllTasksComplete(AllTasksCompletion completion) {
    std::lock_guard lock(mutex_);
    allTaskCompletions_.push_back(std::move(completion));
}

void TaskPool::removeAllTasksCompleteHandlers() {
    std::lock_guard lock(mutex_);
    allTaskCompletions_.clear();
}

std::int64_t TaskPool::workInQueue() {
    // Whether work is left is all the pool decides on: a bounded count keeps
    // the check cheap under a large backlog.
    return managedMessageNames_
               ? messageQueue_->countReadyOrLockedUpTo(*managedMessageNames_, kWorkCountBound)
               : messageQueue_->countReadyOrLockedUpTo(kWorkCountBound);
}

std::int64_t TaskPool::activeWork() {
    return managedMessageNames_ ? messageQueue_->countActive(*managedMessageNames_)
                                : messageQueue_->countActive();
}

// MARK: start and stop

void TaskPool::run() {
    log()->debug("TaskPool | run");
    {
        std::lock_guard lock(mutex_);
        if (isObserving_ || destroying_)
            return;
        isObserving_ = true;
        maxRunningTask_ = possibleMaxRunningTask_;
    }
    std::int64_t initial = 0, current = 0;
    try {
        initial = workInQueue();
        rehydrateLockedMessages();
        current = workInQueue();
    } catch (const std::exception& e) {
        log()->error("TaskPool | Error when when trying to run: {}", e.what());
        std::lock_guard lock(mutex_);
        isObserving_ = false;
        throw;
    }
    // The previous loop (if any) was cancelled by stop(); let it finish first.
    std::thread previous;
    std::optional<Platform::CancellationToken> previousToken;
    {
        std::lock_guard lock(mutex_);
        previousToken = loopToken_;
        previous = std::move(loopThread_);
    }
    if (previousToken)
        previousToken->cancel();
    admission_.notify_all();
    if (previous.joinable())
        previous.join();
    {
        std::lock_guard lock(mutex_);
        Platform::CancellationToken token;
        loopToken_ = token;
        loopThread_ = std::thread([this, token] { waitLoop(token); });
    }
    log()->debug("TaskPool | Start: {} with {} (initial size:{}", runnerId_, current, initial);
    startRenewingLeases();
    startObserving();
}

void TaskPool::rehydrateLockedMessages() {
    std::set<std::string> running;
    {
        std::lock_guard lock(mutex_);
        for (auto& [uuid, task] : runningTasksPerUuid_)
            running.insert(uuid);
        for (auto& [uuid, task] : lostTasksPerUuid_)
            running.insert(uuid);
    }
    auto locked = messageQueue_->messages(MessageStatus::locked, runnerId_);
    std::vector<std::string> restart;
    for (auto& m : locked)
        if (!running.count(m.uuid))
            restart.push_back(m.uuid);
    messageQueue_->releaseHeld(restart, runnerId_);
    log()->debug("TaskPool | Rehydrate {} messages (skipped {} still running in-memory) for {}",
                 restart.size(), locked.size() - restart.size(), runnerId_);
    reclaimLocksOfEndedRunners();
}

// Messages locked by a runner that is known to be gone would stay locked for
// ever: one of a process of this host that has ended, one of this process that
// no pool has now, or one written without a process (an earlier version).
// Runners of live processes keep their locks, and so do runners of other
// hosts while they renew their leases.
void TaskPool::reclaimLocksOfEndedRunners() {
    std::multiset<std::string> live;
    {
        std::lock_guard lock(registryMutex());
        live = liveRunners();
    }
    auto ended = [&](const std::string& runner) {
        if (runner == runnerId_ || live.count(runner))
            return false;
        auto process = runnerProcess(runner);
        return !process || *process == Platform::ProcessIdentity::current() || Platform::hasEnded(*process);
    };
    const auto leaseStart = Platform::now() - kLeaseExpiry;
    auto leaseExpired = [&](const Message& m) {
        auto process = runnerProcess(*m.runner);
        return process && process->host != Platform::ProcessIdentity::current().host &&
               (!m.lockDate || *m.lockDate < leaseStart);
    };
    std::map<std::string, std::vector<std::string>> orphaned;
    for (auto& m : messageQueue_->messages(MessageStatus::locked, std::nullopt))
        if (m.runner && (ended(*m.runner) || leaseExpired(m)))
            orphaned[*m.runner].push_back(m.uuid);
    if (orphaned.empty())
        return;
    std::size_t count = 0;
    std::string names;
    for (auto& [runner, uuids] : orphaned) {
        messageQueue_->releaseHeld(uuids, runner);
        count += uuids.size();
        names += (names.empty() ? "" : ", ") + runner;
    }
    log()->info("TaskPool | Rehydrate {} messages of earlier runners ({}) for {}", count, names, runnerId_);
}

void TaskPool::startRenewingLeases() {
    Platform::DispatchSourceTimer timer(control_);
    timer.setEventHandler([weak = weak_from_this()] {
        if (auto pool = weak.lock())
            pool->renewLeases();
    });
    timer.schedule(kHeartbeat);
    std::optional<Platform::DispatchSourceTimer> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(leaseTimer_, timer);
    }
    if (previous)
        previous->cancel();
    timer.resume();
}

void TaskPool::startObserving() {
    log()->debug("TaskPool | start observing");
    std::weak_ptr<TaskPool> weak = weak_from_this();
    // The wake-up holds the semaphore only, so the observer never releases the pool.
    std::weak_ptr<Core::AsyncSemaphore> semaphore = waitNewSemaphore_;
    auto wake = [semaphore](const Message& message) {
        if (auto s = semaphore.lock()) {
            log()->verbose("TaskPool | receive tasks {}", message.uuid);
            s->signal();
        }
    };
    auto propagate = [weak](const Message& message) {
        auto pool = weak.lock();
        if (!pool)
            return;
        auto queue = pool->control_;
        // The job takes over the reference, so it is never released on the observer's thread.
        queue.async([pool = std::move(pool), copy = message] {
            log()->verbose("TaskPool | status change for {} to {} - checking for propagation", copy.uuid,
                           toString(copy.status));
            try {
                pool->handleStatusChangeForPropagation(copy);
            } catch (const std::exception& e) {
                log()->debug("TaskPool | propagation for {} failed: {}", copy.uuid, e.what());
            }
        });
    };
    std::vector<MessageQueue::ObservationHandle> handles;
    if (managedMessageNames_)
        handles.push_back(
            messageQueue_->observeMessages(*managedMessageNames_, {MessageStatus::ready}, wake));
    else
        handles.push_back(
            messageQueue_->observeMessages(MessageQueue::StatusSet{MessageStatus::ready}, wake));
    handles.push_back(messageQueue_->observeMessages(
        MessageQueue::StatusSet{MessageStatus::cancelled, MessageStatus::stop}, propagate));
    std::lock_guard lock(mutex_);
    wakeUpObservation_ = handles.front();
    observations_.insert(observations_.end(), handles.begin(), handles.end());
}

void TaskPool::handleStatusChangeForPropagation(const Message& message) {
    log()->verbose("TaskPool | handleStatusChangeForPropagation for {} with status {}", message.uuid,
                   toString(message.status));
    if (message.status == MessageStatus::cancelled || message.status == MessageStatus::stop)
        messageQueue_->updateAllPendingMessages(message, message.status);
}

void TaskPool::stop() {
    std::vector<MessageQueue::ObservationHandle> handles;
    std::optional<Platform::CancellationToken> loop;
    std::size_t running = 0;
    {
        std::lock_guard lock(mutex_);
        // Only this pool's observations: other pools on the same queue keep theirs.
        handles.swap(observations_);
        isObserving_ = false;
        maxRunningTask_ = 0;
        resumeWaitersLocked(false);
        loop = loopToken_;
        running = runningTasksPerUuid_.size();
    }
    // Handlers still running keep their leases until they return.
    // Cancellation runs other code's callbacks: never under the pool's lock.
    if (loop) {
        loop->cancel();
        log()->info("TaskPool | loop stopped");
    }
    for (auto& h : handles)
        h.cancel();
    admission_.notify_all();
    waitNewSemaphore_->signal();
    log()->info("TaskPool | Stop: {} - running: {}", runnerId_, running);
}

void TaskPool::setMaxTaskRunning(int limit) {
    limit = std::max(0, limit);
    {
        std::lock_guard lock(mutex_);
        int old = maxRunningTask_;
        possibleMaxRunningTask_ = limit;
        // A running pool takes any new limit, so 0 pauses it and a positive value resumes it.
        if (isObserving_) {
            maxRunningTask_ = limit;
            if (old < limit)
                resumeWaitersLocked(true);
        }
        wakeUpObservation_.setPaused(false);
    }
    admission_.notify_all();
    waitNewSemaphore_->signal();
}

void TaskPool::resumeWaitersLocked(bool value) {
    auto list = std::exchange(waiters_, {});
    for (auto& w : list) {
        w->resumed = true;
        w->value = value;
    }
}

// MARK: loop

std::vector<Message> TaskPool::popManyMessagesIfPossible() {
    int free;
    {
        std::lock_guard lock(mutex_);
        free = std::max(0, maxRunningTask_ - occupiedSlotsLocked());
        freedSlotsAtPop_ = freedSlots_;
    }
    std::int64_t size = static_cast<std::int64_t>(free) * batchSizeOfMessagesToRun_;
    Core::TimeTracker tracker("TaskPool | pop max of " + std::to_string(size) + " messages for " + runnerId_);
    tracker.start();
    struct LogOnExit {
        Core::TimeTracker& tracker;
        std::int64_t size;
        const std::string& runner;
        ~LogOnExit() {
            tracker.stop();
            log()->info("TaskPool | popManyMessagesIfPossible (max of {}) took in {} for {}", size,
                        tracker.duration().value_or(0), runner);
        }
    } logOnExit{tracker, size, runnerId_};
    if (size < 1)
        return {};
    if (managedMessageNames_) {
        auto popped = messageQueue_->pop(size, *managedMessageNames_, popPriority_, runnerId_);
        log()->debug("TaskPool | {} messages poped/{} for {}", popped.size(), size, runnerId_);
        return popped;
    }
    return messageQueue_->pop(size, runnerId_);
}

void TaskPool::waitLoop(Platform::CancellationToken token) {
    log()->verbose("TaskPool | StartingLoop ");
    if (token.isCancelled())
        return;
    int failures = 0;
    bool timedOut = false;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!isObserving_)
                return;
        }
        bool popFailed = false;
        try {
            if (token.isCancelled())
                throw Platform::CancellationError();
            std::vector<Message> messages;
            try {
                messages = popManyMessagesIfPossible();
            } catch (...) {
                popFailed = true;
                throw;
            }
            if (timedOut && !messages.empty())
                log()->info("TaskPool | {} heartbeat picked up {} message(s) — the database change observer "
                            "may be unhealthy",
                            runnerId_, messages.size());
            if (!messages.empty()) {
                log()->verbose("TaskPool | Loop | will launch {} tasks", messages.size());
                std::set<std::string> launched;
                bool admitted = true;
                for (const auto& m : messages) {
                    log()->verbose("TaskPool | Loop | pop message {} - {}", m.uuid, m.name);
                    if (token.isCancelled())
                        break;
                    admitted = waitAddTask(m, token);
                    if (!admitted) {
                        log()->info(
                            "TaskPool | Loop | {} not admitted (pool stopping) — halting batch launch",
                            runnerId_);
                        break;
                    }
                    launched.insert(m.uuid);
                }
                if (token.isCancelled() || !admitted) {
                    log()->info("TaskPool | Loop | {} Taskpool Stopped (cancelled: {}, admitted: {})",
                                runnerId_, boolText(token.isCancelled()), boolText(admitted));
                    std::vector<std::string> leftovers;
                    {
                        std::lock_guard lock(mutex_);
                        for (const auto& m : messages)
                            if (!launched.count(m.uuid) && !runningTasksPerUuid_.count(m.uuid))
                                leftovers.push_back(m.uuid);
                    }
                    messageQueue_->releaseHeld(leftovers, runnerId_);
                }
                timedOut = false;
            } else {
                log()->verbose("TaskPool | Loop | wait ");
                if (token.isCancelled())
                    throw Platform::CancellationError();
                // A slot freed since the pop counted them: pop again at once.
                if (mayLoopSleep()) {
                    struct Awake {
                        TaskPool* pool;
                        ~Awake() { pool->loopAwake(); }
                    } awake{this};
                    try {
                        waitForWakeUp(token);
                        if (token.isCancelled())
                            throw Platform::CancellationError();
                        timedOut = false;
                    } catch (const Core::DurationTimeoutError&) {
                        log()->verbose("TaskPool | Loop | wake-up timeout — speculative pop");
                        if (token.isCancelled())
                            throw Platform::CancellationError();
                        timedOut = true;
                    }
                }
            }
            if (failures > 0) {
                log()->info("TaskPool | Loop | recovered after {} error(s)", failures);
                failures = 0;
            }
        } catch (const Platform::CancellationError&) {
            return;
        } catch (const std::exception& e) {
            int n = failures + 1;
            long long delay = std::min<long long>(500LL << std::min(n - 1, 6), 30000);
            log()->severe("TaskPool | Loop | iteration error (#{}) — backing off {}ms before retry: {}", n,
                          delay, e.what());
            if (!Platform::sleepFor(*clock_, std::chrono::milliseconds(delay), token))
                return;
            failures = n;
            if (!popFailed)
                timedOut = false;
        }
    }
}

// Whoever cancels the loop's token (stop(), run(), the destructor) notifies
// `admission_` afterwards, so a waiting admission sees the cancellation.
// Waits for a wake-up signal until the heartbeat passes on the pool's clock.
void TaskPool::waitForWakeUp(const Platform::CancellationToken& loopToken) {
    struct Wait {
        Platform::CancellationToken token;
        std::atomic<bool> timedOut{false};
    };
    auto wait = std::make_shared<Wait>();
    const auto relay = loopToken.onCancel([wait] { wait->token.cancel(); });
    const auto wakeUp = clock_->wakeAt(clock_->now() + kHeartbeat, [wait] {
        wait->timedOut = true;
        wait->token.cancel();
    });
    struct Cleanup {
        Platform::Clock& clock;
        Platform::Clock::WakeUpId wakeUp;
        const Platform::CancellationToken& loop;
        Platform::CancellationToken::Registration relay;
        ~Cleanup() {
            clock.cancelWakeUp(wakeUp);
            loop.removeCallback(relay);
        }
    } cleanup{*clock_, wakeUp, loopToken, relay};
    try {
        waitNewSemaphore_->wait(wait->token);
    } catch (const Platform::CancellationError&) {
        if (wait->timedOut && !loopToken.isCancelled())
            throw Core::DurationTimeoutError(
                static_cast<std::uint64_t>(std::chrono::nanoseconds(kHeartbeat).count()), 0);
        throw;
    }
}

bool TaskPool::waitAddTask(const Message& message, const Platform::CancellationToken& loopToken) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (occupiedSlotsLocked() < maxRunningTask_) {
            if (runningTasksPerUuid_.count(message.uuid)) {
                log()->error("TaskPool | addRunningTask: {} already running — skipping duplicate launch",
                             message.uuid);
                return true;
            }
            Platform::CancellationToken token;
            runningTasksPerUuid_.emplace(message.uuid, RunningTask{message.name, message.sessionUuid, token});
            int size = static_cast<int>(runningTasksPerUuid_.size());
            wakeUpObservation_.setPaused(occupiedSlotsLocked() >= maxRunningTask_);
            auto notify = notifyChangeRunning_;
            log()->verbose("TaskPool | add running Task: {}", message.uuid);
            lock.unlock();
            launch(message, token);
            if (notify)
                notify(size);
            return true;
        }
        if (maxRunningTask_ == 0 || loopToken.isCancelled())
            return false;
        auto waiter = std::make_shared<Waiter>();
        waiters_.push_back(waiter);
        admission_.wait(lock, [&] { return waiter->resumed || loopToken.isCancelled(); });
        if (!waiter->resumed) {
            waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
            return false;
        }
        if (!waiter->value)
            return false;
    }
}

// MARK: running one message

void TaskPool::launch(const Message& message, const Platform::CancellationToken& token) {
    // The task holds the pool only while it runs; a task that starts after the
    // pool went away gives its message back.
    std::weak_ptr<TaskPool> weak = weak_from_this();
    std::size_t lane;
    std::optional<Platform::DispatchQueue> queueOfLane;
    {
        std::lock_guard lock(mutex_);
        lane = takeLaneLocked();
        queueOfLane = lanes_[lane].queue;
    }
    queueOfLane->async([weak, queue = messageQueue_, message, token, lane] {
        auto pool = weak.lock();
        if (!pool) {
            try {
                queue->updateMessage(message.uuid, MessageStatus::ready, std::nullopt, std::nullopt);
            } catch (const std::exception& e) {
                log()->error("TaskPool | could not give back {} of a released pool: {}", message.uuid,
                             e.what());
            }
            return;
        }
        pool->runMessageTask(message, token);
        pool->freeLane(lane);
    });
}

std::size_t TaskPool::takeLaneLocked() {
    for (std::size_t i = 0; i < lanes_.size(); ++i)
        if (!lanes_[i].busy) {
            lanes_[i].busy = true;
            return i;
        }
    if (lanes_.size() < kMessageLanes) {
        lanes_.push_back({Platform::DispatchQueue("io.tavik.TaskPool.messages." + runnerId_ + "." +
                                                      std::to_string(lanes_.size()),
                                                  Platform::DispatchQueue::Attributes::serial, clock_),
                          true});
        return lanes_.size() - 1;
    }
    // Every lane runs a task (handlers that block): the task waits behind one of them.
    return nextSharedLane_++ % lanes_.size();
}

void TaskPool::freeLane(std::size_t index) {
    std::lock_guard lock(mutex_);
    if (index < lanes_.size())
        lanes_[index].busy = false;
}

void TaskPool::runMessageTask(Message message, Platform::CancellationToken token) {
    try {
        handleMessage(message, token);
    } catch (const Platform::CancellationError&) {
        log()->info("TaskPool | Loop | Task Cancelled {} {}", message.uuid, message.name);
    } catch (const std::exception& e) {
        log()->severe("TaskPool | Loop | Error during planification {}", e.what());
    } catch (...) {
        log()->severe("TaskPool | Loop | Error during planification (not an exception)");
    }
}

HandlerResult TaskPool::callHandler(const Message& message, const Platform::CancellationToken& token) {
    // Whatever the handler throws ends its message as failed, with the reason stored.
    std::string reason;
    try {
        return messageHandler_(*this, message, token);
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "the handler threw a value that is not an exception";
    }
    log()->error("TaskPool | handler of {} {} threw: {}", message.uuid, message.name, reason);
    return {MessageStatus::failed, failureOutput(reason), reason};
}

// Tried eight times with growing pauses; then the messages go back to ready
// (only those this runner still holds), so that they run again.
void TaskPool::writeOutcomes(const std::vector<MessageQueue::MessageOutcome>& outcomes) {
    constexpr int kAttempts = 8;
    Platform::CancellationToken neverCancelled;
    for (int attempt = 0;; ++attempt) {
        try {
            auto stored = messageQueue_->finishHeld(outcomes, runnerId_);
            if (stored.size() != outcomes.size()) {
                std::set<std::string> done(stored.begin(), stored.end());
                for (const auto& o : outcomes)
                    if (!done.count(o.message.uuid))
                        log()->info("TaskPool | {} {} is no longer held by {}: {} not stored", o.message.uuid,
                                    o.message.name, runnerId_, toString(o.status));
            }
            return;
        } catch (const std::exception& e) {
            if (attempt < kAttempts - 1) {
                long long delay = std::min<long long>(50LL << attempt, 2000);
                for (const auto& o : outcomes)
                    log()->warning(
                        "TaskPool | {} {}: persisting {} failed (attempt {}/{}): {} — retrying in {}ms",
                        o.message.uuid, o.message.name, toString(o.status), attempt + 1, kAttempts, e.what(),
                        delay);
                Platform::sleepFor(*clock_, std::chrono::milliseconds(delay), neverCancelled);
                continue;
            }
            std::vector<std::string> uuids;
            for (const auto& o : outcomes) {
                log()->severe("TaskPool | {} {}: could not persist {} after {} attempts ({}) — "
                              "demoting to .ready to avoid a "
                              "stuck-locked stall",
                              o.message.uuid, o.message.name, toString(o.status), kAttempts, e.what());
                uuids.push_back(o.message.uuid);
            }
            try {
                messageQueue_->releaseHeld(uuids, runnerId_);
            } catch (const std::exception& demotion) {
                // The next start of the pool gives the locked messages back.
                log()->debug("TaskPool | demoting {} message(s) failed too: {}", uuids.size(),
                             demotion.what());
            }
            return;
        }
    }
}

// The handler has returned: its slot is free at once, and the task hands
// its outcome to the writer instead of waiting for the write. The entry
// stays (the message still counts as running, and this runner still holds
// it) until the outcome is stored.
void TaskPool::handOver(const Message& message, MessageStatus status,
                        const std::optional<std::string>& output, const Platform::CancellationToken& token) {
    bool freed = false, signal = false;
    {
        std::lock_guard lock(mutex_);
        auto it = runningTasksPerUuid_.find(message.uuid);
        if (it != runningTasksPerUuid_.end() && it->second.token == token && !it->second.finishing) {
            it->second.finishing = true;
            ++finishingCount_;
            freed = true;
            signal = slotFreedLocked();
        }
    }
    if (freed)
        wakeLoopForFreeSlot(signal);
    outcomes_.hand({{message, status, output}, token});
}

// Answers whether the loop's semaphore is to be signalled.
bool TaskPool::slotFreedLocked() {
    wakeUpObservation_.setPaused(false);
    resumeWaitersLocked(true);
    ++freedSlots_;
    return std::exchange(loopSleeping_, false);
}

void TaskPool::wakeLoopForFreeSlot(bool signal) {
    admission_.notify_all();
    if (signal)
        waitNewSemaphore_->signal();
}

// The loop found nothing to pop: it may sleep unless a slot was freed since it counted them.
bool TaskPool::mayLoopSleep() {
    std::lock_guard lock(mutex_);
    if (freedSlots_ != freedSlotsAtPop_)
        return false;
    loopSleeping_ = true;
    return true;
}

void TaskPool::loopAwake() {
    std::lock_guard lock(mutex_);
    loopSleeping_ = false;
}

// Runs on the writer, which holds the pool.
void TaskPool::storeGroup(std::vector<Finisher::Entry> group) {
    std::vector<MessageQueue::MessageOutcome> outcomes;
    outcomes.reserve(group.size());
    for (const auto& entry : group)
        outcomes.push_back(entry.outcome);
    try {
        writeOutcomes(outcomes);
    } catch (const std::exception& e) {
        // Only a log line can fail here; the messages' entries must leave all the same.
        log()->debug("TaskPool | storing {} outcome(s) ended with: {}", outcomes.size(), e.what());
    }
    completeGroup(group);
}

// The stored messages leave the running tasks; their completions run on a
// task of their own, so the writer goes on with the next group meanwhile.
void TaskPool::completeGroup(const std::vector<Finisher::Entry>& group) {
    std::vector<int> sizes;
    std::function<void(int)> notify;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : group) {
            const auto& uuid = entry.outcome.message.uuid;
            auto lost = lostTasksPerUuid_.find(uuid);
            if (lost != lostTasksPerUuid_.end() && lost->second.token == entry.token)
                lostTasksPerUuid_.erase(lost);
            auto it = runningTasksPerUuid_.find(uuid);
            if (it != runningTasksPerUuid_.end() && it->second.token == entry.token) {
                if (it->second.finishing)
                    --finishingCount_;
                runningTasksPerUuid_.erase(it);
                sizes.push_back(static_cast<int>(runningTasksPerUuid_.size()));
            }
        }
        notify = notifyChangeRunning_;
    }
    if (notify)
        for (int size : sizes)
            notify(size);
    completing_.async([pool = shared_from_this(), group] {
        bool askForCheck = false;
        for (const auto& entry : group) {
            const auto& message = entry.outcome.message;
            try {
                pool->runCompletions(message.uuid, entry.outcome.status);
            } catch (const std::exception& e) {
                log()->severe("TaskPool | Loop | Error during planification {}", e.what());
            } catch (...) {
                log()->severe("TaskPool | Loop | Error during planification (not an exception)");
            }
            // A cancelled task asks for no end-of-work check.
            if (entry.token.isCancelled())
                log()->info("TaskPool | Loop | Task Cancelled {} {}", message.uuid, message.name);
            else
                askForCheck = true;
        }
        if (askForCheck)
            pool->scheduleEndOfWork();
    });
}

void TaskPool::runCompletions(const std::string& uuid, MessageStatus status) {
    std::vector<TaskCompletion> completions;
    {
        std::lock_guard lock(mutex_);
        completions = taskCompletions_;
    }
    for (auto& c : completions)
        c(*this, uuid, status);
}

void TaskPool::releaseSlot(const std::string& uuid, const Platform::CancellationToken& token) {
    int size;
    std::function<void(int)> notify;
    {
        std::lock_guard lock(mutex_);
        // A task given up after its cancellation no longer holds a slot.
        auto lost = lostTasksPerUuid_.find(uuid);
        if (lost != lostTasksPerUuid_.end() && lost->second.token == token)
            lostTasksPerUuid_.erase(lost);
        auto it = runningTasksPerUuid_.find(uuid);
        if (it != runningTasksPerUuid_.end() && it->second.token == token)
            runningTasksPerUuid_.erase(it);
        slotFreedLocked();
        size = static_cast<int>(runningTasksPerUuid_.size());
        notify = notifyChangeRunning_;
    }
    wakeLoopForFreeSlot(true);
    if (notify)
        notify(size);
}

void TaskPool::handleMessage(const Message& message, const Platform::CancellationToken& token) {
    MessageStatus finalStatus;
    {
        // The slot is freed on every way out, so a failure can never leak it.
        bool handedOver = false;
        struct Release {
            TaskPool* pool;
            const std::string& uuid;
            const Platform::CancellationToken& token;
            const bool& handedOver;
            ~Release() {
                if (!handedOver)
                    pool->releaseSlot(uuid, token);
            }
        } release{this, message.uuid, token, handedOver};
        HandlerResult result = callHandler(message, token);
        bool cancelled = token.isCancelled();
        finalStatus = cancelled ? MessageStatus::cancelled : result.status;
        log()->debug("TaskPool | message {} {} handled with {}", message.uuid, message.name,
                     toString(finalStatus));
        if (isStoredOutcome(finalStatus)) {
            // From here the writer ends the task: entry, completions and end-of-work check.
            handedOver = true;
            handOver(message, finalStatus, result.output, token);
            return;
        }
    }
    // Nothing to store: the message keeps what the database holds.
    runCompletions(message.uuid, finalStatus);
    if (token.isCancelled())
        throw Platform::CancellationError();
    scheduleEndOfWork();
}

// MARK: end of work

// Debounced: a check still waiting moves its own deadline when more tasks
// end, so a burst of endings costs one wake-up, not one per task; a check
// already running is cancelled (it stops at its next check point) and a new
// one waits.
void TaskPool::scheduleEndOfWork() {
    constexpr auto kDebounce = std::chrono::milliseconds(100);
    std::optional<Platform::CancellationToken> previous;
    Platform::CancellationToken token;
    {
        std::lock_guard lock(mutex_);
        if (destroying_)
            return;
        endOfWorkDue_ = clock_->now() + kDebounce;
        if (endOfWorkWaiting_)
            return;
        endOfWorkWaiting_ = true;
        previous = std::exchange(pendingEndOfWork_, token);
    }
    if (previous)
        previous->cancel();
    armEndOfWork(token, kDebounce);
}

void TaskPool::armEndOfWork(const Platform::CancellationToken& token, Platform::Clock::Duration delay) {
    // The waiting check lets the pool go; the running one holds it, and an
    // all-complete callback may release it.
    control_.asyncAfter(delay, [weak = weak_from_this(), token] {
        auto pool = weak.lock();
        if (!pool || token.isCancelled())
            return;
        {
            std::lock_guard lock(pool->mutex_);
            const auto now = pool->clock_->now();
            if (now < pool->endOfWorkDue_) {
                const auto rest = pool->endOfWorkDue_ - now;
                pool->armEndOfWork(token, rest);
                return;
            }
            pool->endOfWorkWaiting_ = false;
        }
        try {
            pool->signalAllTasks(token);
        } catch (const Platform::CancellationError&) {
            // A newer check replaced this one.
        } catch (const std::exception& e) {
            // The loop's heartbeat pops again; nothing is lost.
            log()->debug("TaskPool | end-of-work check failed: {}", e.what());
        }
    });
}

void TaskPool::signalAllTasks(const Platform::CancellationToken& token) {
    auto checkPoint = [&] {
        if (token.isCancelled())
            throw Platform::CancellationError();
    };
    int limit, running;
    {
        std::lock_guard lock(mutex_);
        limit = maxRunningTask_;
        running = occupiedSlotsLocked();
    }
    if (running >= limit && limit != 0) {
        waitNewSemaphore_->signal();
        return;
    }
    auto count = workInQueue();
    checkPoint();
    if (count >= 1 && limit >= 1) {
        log()->verbose("TaskPool | relaunch Tasks: {} in the pool", count);
        checkPoint();
        waitNewSemaphore_->signal();
        waitNewSemaphore_->signal();
        return;
    }
    running = runningTaskCount();
    log()->verbose("TaskPool | Signal all Task {} in the pool and {} running", count, running);
    checkPoint();
    if (running != 0) {
        waitNewSemaphore_->signal();
        return;
    }
    if (limit > 0 && rescueStuckPendingsIfNeeded()) {
        checkPoint();
        waitNewSemaphore_->signal();
        return;
    }
    log()->verbose("TaskPool | all tasks complete !");
    checkPoint();
    std::vector<AllTasksCompletion> completions;
    {
        std::lock_guard lock(mutex_);
        completions = allTaskCompletions_;
    }
    for (auto& c : completions) {
        checkPoint();
        c(*this);
    }
    waitNewSemaphore_->signal();
}

bool TaskPool::rescueStuckPendingsIfNeeded() {
    auto active = activeWork();
    if (active < 1)
        return false;
    log()->info(
        "TaskPool | {} detected {} pending message(s) while no ready or running task — running pending sweep",
        runnerId_, active);
    messageQueue_->sweepPendingMessages();
    auto count = workInQueue();
    if (count >= 1) {
        log()->info("TaskPool | {} pending sweep ran — {} message(s) now ready/running, re-popping",
                    runnerId_, count);
        return true;
    }
    return false;
}

// MARK: cancellation

bool TaskPool::cancelRunningTask(const std::string& uuid) {
    std::optional<Platform::CancellationToken> token;
    {
        std::lock_guard lock(mutex_);
        auto it = runningTasksPerUuid_.find(uuid);
        // A finishing task's handler has returned: its outcome is decided.
        if (it == runningTasksPerUuid_.end() || it->second.finishing)
            return false;
        token = it->second.token;
    }
    token->cancel();
    watchCancellation(uuid, *token);
    return true;
}

void TaskPool::setCancellationTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    cancellationTimeout_ = timeout;
}

int TaskPool::lostTaskCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(lostTasksPerUuid_.size());
}

void TaskPool::watchCancellation(const std::string& uuid, const Platform::CancellationToken& token) {
    std::chrono::milliseconds timeout;
    {
        std::lock_guard lock(mutex_);
        timeout = cancellationTimeout_;
    }
    control_.asyncAfter(timeout, [weak = weak_from_this(), uuid, token] {
        if (auto pool = weak.lock())
            pool->giveUpIfStillRunning(uuid, token);
    });
}

void TaskPool::giveUpIfStillRunning(const std::string& uuid, const Platform::CancellationToken& token) {
    std::string name;
    std::chrono::milliseconds timeout;
    int size;
    std::function<void(int)> notify;
    {
        std::lock_guard lock(mutex_);
        auto it = runningTasksPerUuid_.find(uuid);
        if (it == runningTasksPerUuid_.end() || !(it->second.token == token) || it->second.finishing)
            return;
        name = it->second.name;
        lostTasksPerUuid_.insert(*it);
        runningTasksPerUuid_.erase(it);
        slotFreedLocked();
        timeout = cancellationTimeout_;
        size = static_cast<int>(runningTasksPerUuid_.size());
        notify = notifyChangeRunning_;
    }
    log()->error("TaskPool | {} {} still runs {}ms after its cancellation — its slot is counted as lost "
                 "for {}",
                 uuid, name, timeout.count(), runnerId_);
    wakeLoopForFreeSlot(true);
    if (notify)
        notify(size);
}

void TaskPool::renewLeases() {
    std::vector<std::string> uuids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [uuid, task] : runningTasksPerUuid_)
            uuids.push_back(uuid);
        for (const auto& [uuid, task] : lostTasksPerUuid_)
            uuids.push_back(uuid);
    }
    try {
        messageQueue_->renewLeases(uuids, runnerId_);
    } catch (const std::exception& e) {
        log()->warning("TaskPool | {} could not renew the leases of {} message(s): {}", runnerId_,
                       uuids.size(), e.what());
    }
}

void TaskPool::stopAndCancelAll() {
    stop();
    std::map<std::string, RunningTask> copy;
    {
        std::lock_guard lock(mutex_);
        copy = runningTasksPerUuid_;
    }
    // Stored before the task hears of it, so the task's own outcome is written last.
    // A finishing task's handler has returned: its outcome is on its way.
    for (auto& [uuid, task] : copy) {
        if (task.finishing)
            continue;
        messageQueue_->updateMessage(uuid, MessageStatus::cancelled, std::nullopt, std::nullopt);
        task.token.cancel();
        watchCancellation(uuid, task.token);
    }
    // Messages still held by a task of this pool (one finishing, or given up
    // and not returned) are not given back: they would run twice.
    std::set<std::string> held;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [uuid, task] : runningTasksPerUuid_)
            held.insert(uuid);
        for (const auto& [uuid, task] : lostTasksPerUuid_)
            held.insert(uuid);
    }
    std::vector<std::string> ids;
    for (auto& m : messageQueue_->messages(MessageStatus::locked, runnerId_))
        if (!held.count(m.uuid))
            ids.push_back(m.uuid);
    messageQueue_->releaseHeld(ids, runnerId_);
    scheduleEndOfWork();
}

void TaskPool::requeueCancelledMessages() {
    std::vector<std::string> ids;
    for (auto& m : messageQueue_->messages(MessageStatus::cancelled, runnerId_))
        ids.push_back(m.uuid);
    messageQueue_->requeueCancelled(ids);
}

} // namespace TaskPool
