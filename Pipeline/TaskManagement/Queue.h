/*
 * Declares a queue that accepts tasks, reports its status and groups their activities. It is built
 * through make(), which leaves it suspended, so tasks can be added and linked before activate()
 * lets them run. Pausing and resuming switch that suspension and update the status of the tasks
 * still held.
 */
#pragma once
#include "Pipeline/TaskManagement/ActivityGroup.h"
#include "Pipeline/TaskManagement/Operation.h"
#include "Pipeline/TaskManagement/Task.h"

namespace Pipeline {

enum class TaskQueueStatus { active, inactive, cancelled };
std::string toString(TaskQueueStatus status);
std::optional<TaskQueueStatus> taskQueueStatusFromString(const std::string& text);

// Runs tasks; starts suspended ("inactive") until activated.
class Queue : public OperationQueue {
public:
    static std::shared_ptr<Queue> make(std::optional<std::string> name, int maxConcurrentTaskCount,
                                       std::optional<Platform::DispatchQueue> underlyingQueue = std::nullopt);

    TaskQueueStatus status() const;
    void setStatus(TaskQueueStatus status);
    std::vector<std::shared_ptr<Task>> tasks() const;
    int maxConcurrentTaskCount() const { return maxConcurrentOperationCount(); }
    void setMaxConcurrentTaskCount(int count) { setMaxConcurrentOperationCount(count); }
    const std::shared_ptr<ActivityGroup>& activity() const { return activity_; }

    void activate();
    void cancelAll();
    void pause();
    void resume();
    // A finished task is refused with an error line.
    void add(const std::shared_ptr<Task>& task);
    void add(const std::vector<std::shared_ptr<Task>>& tasks);
    // Overload that can also count the task in activity(); the overloads without a tracking flag
    // leave the group untouched.
    void add(const std::shared_ptr<Task>& task, bool trackActivity, std::int64_t unitCount);
    void add(const std::vector<std::shared_ptr<Task>>& tasks, bool trackActivity);
    std::string description() const;

private:
    // Private so that make() is the way in; the name, activity group, initial suspension and
    // concurrency limit are set there, not here.
    explicit Queue(std::optional<Platform::DispatchQueue> underlyingQueue);
    Platform::DispatchQueue syncQueue_;
    std::shared_ptr<ActivityGroup> activity_;
    // Read and written through syncQueue_, as status() and setStatus() may be called from
    // different threads.
    TaskQueueStatus status_ = TaskQueueStatus::inactive;
};

} // namespace Pipeline
