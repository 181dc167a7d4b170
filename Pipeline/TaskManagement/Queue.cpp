/*
 * Wraps an operation queue so that it deals in tasks, carries a readable status and can group its
 * tasks' activities. Setting the status also suspends or releases the underlying queue, and
 * activation, pause, resume and cancellation build on that. Added tasks pass through one check
 * that drops null and finished ones before the operation queue sees them. The status value is
 * guarded by a small dispatch queue of its own.
 */
#include "Pipeline/TaskManagement/Queue.h"

#include "Pipeline/PipelineModule.h"
#include "Platform/Foundation/UUID.h"
#include <sstream>
#include <typeinfo>

namespace Pipeline {

std::string toString(TaskQueueStatus status) {
    switch (status) {
    case TaskQueueStatus::active:
        return "active";
    case TaskQueueStatus::inactive:
        return "inactive";
    case TaskQueueStatus::cancelled:
        return "cancelled";
    }
    return "inactive";
}

// Exact, case-sensitive inverse of toString(): "active" matches, while "Active" or an empty text
// gives nullopt.
std::optional<TaskQueueStatus> taskQueueStatusFromString(const std::string& text) {
    if (text == "active")
        return TaskQueueStatus::active;
    if (text == "inactive")
        return TaskQueueStatus::inactive;
    if (text == "cancelled")
        return TaskQueueStatus::cancelled;
    return std::nullopt;
}

Queue::Queue(std::optional<Platform::DispatchQueue> underlyingQueue)
    : OperationQueue(std::move(underlyingQueue)), syncQueue_("queue-sync-queue") {}

std::shared_ptr<Queue> Queue::make(std::optional<std::string> name, int maxConcurrentTaskCount,
                                   std::optional<Platform::DispatchQueue> underlyingQueue) {
    auto q = std::shared_ptr<Queue>(new Queue(std::move(underlyingQueue)));
    q->activity_ = ActivityGroup::make(Platform::UUID().uuidString(), name.value_or(""), std::nullopt,
                                       PrintType::completedUnitCount, 1, 0);
    q->setName(std::move(name));
    // Goes through setStatus() although status_ already starts as inactive, because this call is
    // what suspends the operation queue.
    q->setStatus(TaskQueueStatus::inactive);
    q->setMaxConcurrentOperationCount(maxConcurrentTaskCount);
    return q;
}

TaskQueueStatus Queue::status() const {
    return syncQueue_.sync([this] { return status_; });
}

// Only inactive suspends. A cancelled queue keeps running, so its waiting tasks still get started,
// see their cancelled flag and finish.
void Queue::setStatus(TaskQueueStatus status) {
    setSuspended(status == TaskQueueStatus::inactive);
    syncQueue_.sync([&] { status_ = status; });
}

// The base class stores plain operations; those that are not tasks are left out of the list.
std::vector<std::shared_ptr<Task>> Queue::tasks() const {
    std::vector<std::shared_ptr<Task>> list;
    for (auto& op : operations())
        if (auto t = std::dynamic_pointer_cast<Task>(op))
            list.push_back(t);
    return list;
}

void Queue::activate() {
    setStatus(TaskQueueStatus::active);
}

// The status changes first, which also releases a paused queue. Each cancel() only posts to the
// task's own queue, so tasks may not yet read as cancelled when this returns.
void Queue::cancelAll() {
    setStatus(TaskQueueStatus::cancelled);
    for (auto& t : tasks())
        t->cancel();
}

// Suspension comes before the tasks are marked. The marks are posted to each task's queue and may
// take effect after this returns.
void Queue::pause() {
    setStatus(TaskQueueStatus::inactive);
    for (auto& t : tasks())
        t->markInactive();
}

void Queue::resume() {
    setStatus(TaskQueueStatus::active);
    for (auto& t : tasks())
        t->markActive();
}

void Queue::add(const std::shared_ptr<Task>& task) {
    if (!task)
        return;
    if (task->isFinished()) {
        // Binding a reference gives typeid a plain expression that still yields the dynamic type,
        // so the log names the concrete task class.
        auto& object = *task;
        PipelineModule::logger()->error("Task {} is marked finished, it cannot be scheduled.",
                                        typeid(object).name());
        return;
    }
    addOperation(task);
}

void Queue::add(const std::vector<std::shared_ptr<Task>>& tasks) {
    for (auto& t : tasks)
        add(t);
}

// Null is tested again because add() returns silently for it. The unit count is the weight of this
// task within the queue's activity group.
void Queue::add(const std::shared_ptr<Task>& task, bool trackActivity, std::int64_t unitCount) {
    add(task);
    if (trackActivity && task)
        activity_->add(task->activity(), unitCount);
}

// Each task gets a weight of 1, so four tracked tasks contribute four units.
void Queue::add(const std::vector<std::shared_ptr<Task>>& tasks, bool trackActivity) {
    for (auto& t : tasks)
        add(t, trackActivity, 1);
}

std::string Queue::description() const {
    std::ostringstream out;
    auto n = name();
    // An unnamed queue prints nil and a named one prints Optional("name"), the same form
    // Task::description() uses.
    out << "Queue\n-----\nname: " << (n ? "Optional(\"" + *n + "\")" : std::string("nil"))
        << "\nstatus: " << toString(status()) << "\n\nTasks\n----------\n";
    for (auto& t : tasks())
        out << t->description();
    return out.str();
}

} // namespace Pipeline
