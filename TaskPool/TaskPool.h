#pragma once
#include "MessageQueue/Queue/MessageQueue.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSourceTimer.h"
#include "TaskPool/Support/Finisher.h"
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Core {
class AsyncSemaphore;
}

namespace TaskPool {

using MessageQueue::Message;
using MessageQueue::MessageStatus;

// Orders the work; on this system it only labels the threads' jobs.
enum class TaskPriority { background, utility, low, medium, high, userInitiated };

class TaskPool;

struct HandlerResult {
    MessageStatus status = MessageStatus::done;
    std::optional<std::string> output;
    std::optional<std::string> errorReason;
};

// Runs one message; it reports failures through its result and does not throw.
// The token is cancelled when the pool cancels the message's task.
using MessageHandler =
    std::function<HandlerResult(TaskPool&, const Message&, const Platform::CancellationToken&)>;
using TaskCompletion = std::function<void(TaskPool&, const std::string& uuid, MessageStatus)>;
using AllTasksCompletion = std::function<void(TaskPool&)>;

struct RunningTaskInfo {
    std::optional<std::string> sessionUuid;
    std::string name;
};

// A worker's pool: pops ready messages of its names up to its running
// limit, runs each through the message handler and stores the outcome.
class TaskPool : public std::enable_shared_from_this<TaskPool> {
public:
    static constexpr int kDefaultRunningLimit = 4;
    static constexpr std::chrono::seconds kHeartbeat{15};
    // How long a cancelled handler may run on before its slot is given up.
    static constexpr std::chrono::seconds kDefaultCancellationTimeout{60};
    // A lock whose lease was not renewed for this long belongs to a runner
    // that is gone; the pool renews the leases of its messages every heartbeat.
    static constexpr std::chrono::seconds kLeaseExpiry{4 * 15};

    static std::shared_ptr<TaskPool>
    make(std::optional<std::string> runnerId, TaskPriority priority,
         std::shared_ptr<MessageQueue::MessageQueue> messageQueue, MessageHandler messageHandler,
         std::optional<MessageQueue::NameSet> managedMessageNames = std::nullopt,
         std::function<void(int)> notifyChangeRunning = nullptr, int batchSizeOfMessagesToRun = 1,
         MessageQueue::PopPriority popPriority = MessageQueue::PopPriority(),
         std::shared_ptr<Platform::Clock> clock = Platform::Clock::standard());
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // The given name (the host name when none is given) with this process's
    // identity: the identifier written into the messages the pool locks.
    const std::string& runnerId() const { return runnerId_; }
    TaskPriority priority() const { return priority_; }

    void run();
    void stop();
    void setMaxTaskRunning(int limit);
    bool isRunning() const;
    int possibleMaxRunningTask() const;
    int runningTaskCount() const;
    std::vector<RunningTaskInfo> runningTasks() const;
    void onTaskCompletion(TaskCompletion completion);
    void onAllTasksComplete(AllTasksCompletion completion);
    void removeAllTasksCompleteHandlers();

    bool cancelRunningTask(const std::string& uuid);
    // A handler still running this long after its cancellation is reported
    // and its slot counted as lost: the pool runs other messages meanwhile.
    void setCancellationTimeout(std::chrono::milliseconds timeout);
    // Handlers given up after their cancellation that have not returned yet.
    int lostTaskCount() const;
    void stopAndCancelAll();
    void requeueCancelledMessages();

    // The end-of-work check (normally run 100 ms after the last task ended).
    void signalAllTasks(const Platform::CancellationToken& token);
    bool rescueStuckPendingsIfNeeded();

private:
    TaskPool(std::string runnerId, TaskPriority priority, std::shared_ptr<MessageQueue::MessageQueue> queue,
             MessageHandler handler, std::optional<MessageQueue::NameSet> names,
             std::function<void(int)> notify, int batchSize, MessageQueue::PopPriority popPriority,
             std::shared_ptr<Platform::Clock> clock);

    struct RunningTask {
        std::string name;
        std::optional<std::string> sessionUuid;
        Platform::CancellationToken token;
        // The handler has returned and its outcome waits to be stored: the
        // task still counts as running, but it no longer takes a slot.
        bool finishing = false;
    };
    struct Waiter {
        bool resumed = false;
        bool value = false;
    };

    std::int64_t workInQueue();
    std::int64_t activeWork();
    void rehydrateLockedMessages();
    void reclaimLocksOfEndedRunners();
    void startObserving();
    void startRenewingLeases();
    void handleStatusChangeForPropagation(const Message& message);
    void waitLoop(Platform::CancellationToken token);
    void waitForWakeUp(const Platform::CancellationToken& loopToken);
    std::vector<Message> popManyMessagesIfPossible();
    bool waitAddTask(const Message& message, const Platform::CancellationToken& loopToken);
    void runMessageTask(Message message, Platform::CancellationToken token);
    void handleMessage(const Message& message, const Platform::CancellationToken& token);
    HandlerResult callHandler(const Message& message, const Platform::CancellationToken& token);
    int occupiedSlotsLocked() const;
    void handOver(const Message& message, MessageStatus status, const std::optional<std::string>& output,
                  const Platform::CancellationToken& token);
    void storeGroup(std::vector<Finisher::Entry> group);
    void writeOutcomes(const std::vector<MessageQueue::MessageOutcome>& outcomes);
    void completeGroup(const std::vector<Finisher::Entry>& group);
    void runCompletions(const std::string& uuid, MessageStatus status);
    void wakeLoopForFreeSlot(bool signal);
    bool slotFreedLocked();
    bool mayLoopSleep();
    void loopAwake();
    void releaseSlot(const std::string& uuid, const Platform::CancellationToken& token);
    void watchCancellation(const std::string& uuid, const Platform::CancellationToken& token);
    void giveUpIfStillRunning(const std::string& uuid, const Platform::CancellationToken& token);
    void renewLeases();
    void resumeWaitersLocked(bool value);
    void scheduleEndOfWork();
    void armEndOfWork(const Platform::CancellationToken& token, Platform::Clock::Duration delay);
    void launch(const Message& message, const Platform::CancellationToken& token);
    std::size_t takeLaneLocked();
    void freeLane(std::size_t index);

    const std::string runnerId_;
    const TaskPriority priority_;
    const int batchSizeOfMessagesToRun_;
    const MessageQueue::PopPriority popPriority_;
    const std::shared_ptr<MessageQueue::MessageQueue> messageQueue_;
    const std::optional<MessageQueue::NameSet> managedMessageNames_;
    const MessageHandler messageHandler_;
    const std::shared_ptr<Platform::Clock> clock_;
    // Shared with the wake-up observation, which signals it without holding the pool.
    const std::shared_ptr<Core::AsyncSemaphore> waitNewSemaphore_;

    // Pool storage: everything that changes while the pool lives.
    mutable std::mutex mutex_;
    std::condition_variable admission_;
    bool isObserving_ = false;
    int possibleMaxRunningTask_ = kDefaultRunningLimit;
    int maxRunningTask_ = kDefaultRunningLimit;
    std::vector<std::shared_ptr<Waiter>> waiters_;
    std::function<void(int)> notifyChangeRunning_;
    // From a task's launch until its outcome is stored.
    std::map<std::string, RunningTask> runningTasksPerUuid_;
    // Entries of runningTasksPerUuid_ whose handlers have returned.
    int finishingCount_ = 0;
    // Handlers given up after their cancellation; they keep their leases until
    // they have returned and their outcomes are stored.
    std::map<std::string, RunningTask> lostTasksPerUuid_;
    std::chrono::milliseconds cancellationTimeout_ = kDefaultCancellationTimeout;
    std::optional<Platform::DispatchSourceTimer> leaseTimer_;
    std::optional<Platform::CancellationToken> loopToken_;
    std::thread loopThread_;
    std::vector<TaskCompletion> taskCompletions_;
    std::vector<AllTasksCompletion> allTaskCompletions_;
    std::vector<MessageQueue::ObservationHandle> observations_;
    // Paused while every slot is taken: a freed slot wakes the loop itself.
    MessageQueue::ObservationHandle wakeUpObservation_;
    std::optional<Platform::CancellationToken> pendingEndOfWork_;
    // The waiting check's deadline; it moves when more tasks end before it.
    Platform::Clock::TimePoint endOfWorkDue_{};
    bool endOfWorkWaiting_ = false;
    bool destroying_ = false;
    // Counts the slots freed. The loop goes to sleep on its semaphore only when
    // none was freed since it counted the free slots; a freed slot signals the
    // semaphore only while the loop sleeps, not once per message.
    std::uint64_t freedSlots_ = 0;
    std::uint64_t freedSlotsAtPop_ = 0; // the loop's own
    bool loopSleeping_ = false;

    // Outcomes are stored in groups by one writer at a time, which the tasks do not wait for.
    Finisher outcomes_;

    // Declared last so they stop first. Every job holds the pool (message
    // tasks while they run), so the pool can be released from inside one of
    // them: a queue released on its own thread is joined by the dispatch runtime.
    Platform::DispatchQueue finishing_;
    // Completions of stored outcomes run here, group after group in storing order.
    Platform::DispatchQueue completing_;
    Platform::DispatchQueue control_;
    // Message tasks run on lanes, serial queues of their own, one task at a
    // time each: starting a task wakes one thread, not every idle one. Lanes
    // are added as more tasks run at once (handlers may block). Under mutex_.
    struct Lane {
        Platform::DispatchQueue queue;
        bool busy = false;
    };
    std::vector<Lane> lanes_;
    std::size_t nextSharedLane_ = 0;
};

} // namespace TaskPool
