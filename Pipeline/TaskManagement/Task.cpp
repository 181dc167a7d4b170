/*
 * Implements the life of a task, from inactive through active to finished, with callbacks,
 * dependencies and cancellation. Status changes are posted to the task's own serial queue, so
 * their order follows the order of the calls. Finishing posts the callbacks first, then the
 * finished status, then the cleanup. Dependencies are kept in both directions: a task knows what
 * it waits for, and its predecessors know whom to cancel along with themselves. Callback and link
 * lists are shared between threads under one mutex.
 */
#include "Pipeline/TaskManagement/Task.h"

#include "Pipeline/PipelineModule.h"
#include "Pipeline/TaskManagement/ActivityGroup.h"
#include "Platform/Foundation/UUID.h"
#include <sstream>

namespace Pipeline {

std::string toString(TaskRunningStatus status) {
    switch (status) {
    case TaskRunningStatus::active:
        return "active";
    case TaskRunningStatus::inactive:
        return "inactive";
    case TaskRunningStatus::finished:
        return "finished";
    }
    return "inactive";
}

std::optional<TaskRunningStatus> taskRunningStatusFromString(const std::string& text) {
    if (text == "active")
        return TaskRunningStatus::active;
    if (text == "inactive")
        return TaskRunningStatus::inactive;
    if (text == "finished")
        return TaskRunningStatus::finished;
    return std::nullopt;
}

Task::Task(std::optional<std::string> name)
    : uuid_(Platform::UUID().uuidString()), syncQueue_("task-sync-queue") {
    std::string label = name.value_or("Unknown");
    activity_ = Activity::make(uuid_, label, std::nullopt, 1, 0);
    // An unnamed task is stored as "Unknown", so name() has a value from here on.
    setName(label);
    setQueuePriority(QueuePriority::normal);
}

Task::~Task() = default;

// The identifier can change only while the task is inactive; otherwise this throws. An
// orchestrator uses it as a map key, so it should be settled before the task is added to one.
void Task::setUuid(const std::string& uuid) {
    if (status() != TaskRunningStatus::inactive)
        throw TaskError(TaskError::Code::uuidIsFrozen);
    uuid_ = uuid;
}

TaskRunningStatus Task::status() const {
    // On its own queue the status is read in place: a synchronous wait there would never return.
    if (syncQueue_.isCurrent())
        return status_;
    return syncQueue_.sync([this] { return status_; });
}

// The notifications must surround the write so that observers see the change. The callers here run
// on syncQueue_, where an observer asking isFinished() is answered in place by status(). The
// isFinished pair is sent only on entering the finished state.
void Task::setStatus(TaskRunningStatus status) {
    willChangeValue("isExecuting");
    if (status == TaskRunningStatus::finished)
        willChangeValue("isFinished");
    status_ = status;
    didChangeValue("isExecuting");
    if (status == TaskRunningStatus::finished)
        didChangeValue("isFinished");
}

// Posts with a weak pointer, so a pending status change does not keep an abandoned task alive.
void Task::markInactive() {
    auto weak = weakTask();
    syncQueue_.async([weak] {
        if (auto t = weak.lock())
            t->setStatus(TaskRunningStatus::inactive);
    });
}

void Task::markActive() {
    auto weak = weakTask();
    syncQueue_.async([weak] {
        if (auto t = weak.lock())
            t->setStatus(TaskRunningStatus::active);
    });
}

void Task::start() {
    startTime_ = std::chrono::steady_clock::now();
    // A task cancelled while waiting still has to finish, otherwise its dependants would wait
    // forever. Its start blocks are skipped.
    if (isCancelled()) {
        finish();
        return;
    }
    std::vector<Block> blocks;
    {
        std::lock_guard lock(listMutex_);
        // Copied so the blocks run without the lock; a block that adds another block would
        // otherwise lock the same mutex twice.
        blocks = startBlocks_;
    }
    for (auto& b : blocks)
        b();
    auto self = sharedTask();
    syncQueue_.async([self] {
        // A task finished by its start blocks stays finished.
        if (self->status_ != TaskRunningStatus::finished)
            self->setStatus(TaskRunningStatus::active);
    });
}

void Task::finish() {
    // Finishing twice is harmless: the callbacks and the status change happen once.
    if (finishCalled_.exchange(true))
        return;
    auto log = PipelineModule::logger();
    log->debug("will finish Task: {}", taskName());
    // Absent when the task is finished without having been started, in which case no elapsed time
    // is logged.
    if (startTime_) {
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - *startTime_).count();
        log->debug("{} | elapsed time {}s", taskName(), seconds);
    }
    auto weak = weakTask();
    syncQueue_.async([weak] {
        auto t = weak.lock();
        if (!t)
            return;
        std::vector<Block> blocks;
        {
            std::lock_guard lock(t->listMutex_);
            // The list is chosen inside the posted block, so a cancel() posted just before
            // finish() counts. Callbacks run before the status turns finished, and one added after
            // this copy is not run.
            blocks = t->isCancelled() ? t->cancelledCompletionBlocks_ : t->completionBlocks_;
        }
        for (auto& b : blocks)
            b();
    });
    activity()->finish();
    auto self = sharedTask();
    // The strong reference keeps the task alive until its final status has been published.
    // cleanup() comes last because it clears the lists that the earlier block reads.
    syncQueue_.async([self] { self->setStatus(TaskRunningStatus::finished); });
    cleanup();
}

// Cancelling sets a flag and spreads it, but does not end the task: one that is waiting ends when
// start() sees the flag. Finished or already cancelled tasks return early, so repeated calls do
// not spread again.
void Task::cancel() {
    auto weak = weakTask();
    syncQueue_.async([weak] {
        auto t = weak.lock();
        if (!t || t->status_ == TaskRunningStatus::finished || t->isCancelled())
            return;
        PipelineModule::logger()->debug("Cancel (change state) Task: {}", t->taskName());
        t->setCancelledFlag();
        std::vector<std::shared_ptr<Task>> linked;
        {
            std::lock_guard lock(t->listMutex_);
            linked = t->linkedTasks_;
        }
        // The linked tasks are those that depend on this one. For a chain A, B, C, cancelling A
        // cancels B, whose own block then cancels C.
        for (auto& l : linked)
            l->cancel();
    });
}

// The base class entry makes the task wait, the typed list lets it read its dependencies' outputs,
// and the back link carries cancellation. The two lists make both tasks hold each other until
// cleanup() clears them.
void Task::addDependency(const std::shared_ptr<Task>& task) {
    if (!task)
        return;
    Operation::addDependency(task);
    {
        std::lock_guard lock(listMutex_);
        tasksDependencies_.push_back(task);
    }
    task->link(sharedTask());
}

void Task::link(const std::shared_ptr<Task>& task) {
    auto weak = weakTask();
    std::weak_ptr<Task> dependant = task;
    // Runs on the predecessor's queue, in order with its cancel(): the link is either present when
    // cancellation spreads or sees the flag below.
    syncQueue_.async([weak, dependant] {
        auto t = weak.lock();
        auto d = dependant.lock();
        if (!t || !d)
            return;
        std::lock_guard lock(t->listMutex_);
        t->linkedTasks_.push_back(d);
        // Linked after this task was cancelled: the dependant is cancelled too.
        if (t->isCancelled())
            d->cancel();
    });
}

void Task::cleanup() {
    auto weak = weakTask();
    syncQueue_.async([weak] {
        auto t = weak.lock();
        if (!t)
            return;
        {
            std::lock_guard lock(t->listMutex_);
            // Clearing the blocks also frees what they captured. An orchestrator's callbacks hold
            // the very subtask that stores them, a cycle that ends here.
            t->startBlocks_.clear();
            t->completionBlocks_.clear();
            t->cancelledCompletionBlocks_.clear();
        }
        // The list lock is released for these calls into the base class and taken again for the
        // task's own lists.
        for (auto& d : t->dependencies())
            t->removeDependency(d);
        {
            std::lock_guard lock(t->listMutex_);
            t->linkedTasks_.clear();
            t->tasksDependencies_.clear();
        }
        // Applies to tasks whose activity() is a group, such as an orchestrator; a plain activity
        // is left alone.
        if (auto group = std::dynamic_pointer_cast<ActivityGroup>(t->activity()))
            group->reset();
        PipelineModule::logger()->debug("cleanup Task: {}", t->taskName());
    });
}

void Task::addStartBlock(Block block) {
    std::lock_guard lock(listMutex_);
    startBlocks_.push_back(std::move(block));
}

void Task::addCompletionBlock(Block block) {
    std::lock_guard lock(listMutex_);
    completionBlocks_.push_back(std::move(block));
}

void Task::addCancelledCompletionBlock(Block block) {
    std::lock_guard lock(listMutex_);
    cancelledCompletionBlocks_.push_back(std::move(block));
}

std::vector<std::shared_ptr<Task>> Task::tasksDependencies() const {
    std::lock_guard lock(listMutex_);
    return tasksDependencies_;
}

std::vector<std::shared_ptr<Task>> Task::linkedTasks() const {
    std::lock_guard lock(listMutex_);
    return linkedTasks_;
}

std::size_t Task::startBlockCount() const {
    std::lock_guard lock(listMutex_);
    return startBlocks_.size();
}

// Counts both kinds together, so a subtask scheduled by an orchestrator shows two more although
// only one of them will run.
std::size_t Task::completionBlockCount() const {
    std::lock_guard lock(listMutex_);
    return completionBlocks_.size() + cancelledCompletionBlocks_.size();
}

std::string Task::description() const {
    auto optionalForm = [](const std::optional<std::string>& n) {
        return n ? "Optional(\"" + *n + "\")" : std::string("nil");
    };
    // Neighbours by name and uuid only: a dependency's linked tasks hold this
    // task again, so embedding their descriptions would never end.
    auto listForm = [&](const std::vector<std::shared_ptr<Task>>& list) {
        std::string text = "[";
        for (std::size_t i = 0; i < list.size(); ++i)
            text += (i ? ", " : "") + std::string("Optional(Task(name: ") + optionalForm(list[i]->name()) +
                    ", uuid: \"" + list[i]->uuid() + "\"))";
        return text + "]";
    };
    std::ostringstream out;
    out << "Task\n-----\n"
        << "name: " << optionalForm(name()) << "\n"
        << "status: " << toString(status()) << "\n"
        << "isReady: " << (isReady() ? "true" : "false") << "\n"
        << "isExecuting: " << (isExecuting() ? "true" : "false") << "\n"
        << "isFinished: " << (isFinished() ? "true" : "false") << "\n"
        << "tasks dependencies: " << listForm(tasksDependencies()) << "\n"
        << "linked tasks: " << listForm(linkedTasks()) << "\n";
    return out.str();
}

// Starts at the second task, so an empty list or a single task is left unchanged. For [A, B, C], B
// waits for A and C waits for B.
void chain(const std::vector<std::shared_ptr<Task>>& tasks) {
    for (std::size_t i = 1; i < tasks.size(); ++i)
        tasks[i]->addDependency(tasks[i - 1]);
}

void addDependencies(const std::shared_ptr<Task>& task,
                     const std::vector<std::shared_ptr<Task>>& dependencies) {
    for (auto& d : dependencies)
        task->addDependency(d);
}

} // namespace Pipeline
