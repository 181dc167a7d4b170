/*
 * Declares an orchestrator that limits how many subtasks are in flight, together with its limit
 * setting and its error type. The strategy is fixed at construction; subtasks are then added, the
 * orchestrator is frozen, and its end follows from the last subtask. Starting may come before or
 * after the additions, but freezing has to come after them.
 */
#pragma once
#include "Pipeline/TaskManagement/AggregatedResults.h"
#include "Pipeline/TaskManagement/Queue.h"
#include <any>
#include <deque>
#include <map>

namespace Pipeline {

struct BackPressureStrategy {
    enum class Kind { limitTo, noLimit };
    Kind kind = Kind::noLimit;
    // Read only when kind is limitTo, where it should be at least 1: with 0 the first subtask is
    // already buffered, and no ending would ever release it.
    int limit = 0;
    static BackPressureStrategy limitTo(int limit) { return {Kind::limitTo, limit}; }
    static BackPressureStrategy noLimit() { return {Kind::noLimit, 0}; }
    // The limit is ignored when both sides are unlimited, so {noLimit, 0} equals {noLimit, 5},
    // while limitTo(2) and limitTo(3) differ.
    friend bool operator==(const BackPressureStrategy& a, const BackPressureStrategy& b) {
        return a.kind == b.kind && (a.kind == Kind::noLimit || a.limit == b.limit);
    }
};

class OrchestratorError : public Platform::QuilloError {
public:
    enum class Code { frozen, noInternalQueue };
    explicit OrchestratorError(Code code)
        : QuilloError(code == Code::frozen ? "The orchestrator is frozen: no subtask can be added"
                                           : "The orchestrator has no queue"),
          code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// Runs subtasks on a queue with a scheduling limit and a FIFO buffer;
// finishes once frozen and every subtask finished, or when cancelled.
class Orchestrator : public AggregatedResultTask<std::any, std::exception_ptr> {
public:
    Orchestrator(std::optional<std::string> name, std::shared_ptr<Queue> tasksQueue,
                 BackPressureStrategy strategy);

    // Overrides the plain task activity, so Task::finish() and Task::cleanup() act on the group
    // that collects the tracked subtasks.
    std::shared_ptr<Activity> activity() const override { return activityGroup_; }
    const std::shared_ptr<ActivityGroup>& activityGroup() const { return activityGroup_; }
    const std::shared_ptr<Queue>& subtasksQueue() const { return subtasksQueue_; }

    // Called by the final step that freeze() queues. An override that does more work must still
    // lead to finish(), or the orchestrator stays unfinished.
    virtual void allSubtasksFinished() { finish(); }
    void add(const std::shared_ptr<Task>& subtask);
    void add(const std::vector<std::shared_ptr<Task>>& subtasks, bool chained);
    void track(const std::shared_ptr<Task>& subtask, std::int64_t unitCount);
    void track(const std::vector<std::shared_ptr<Task>>& subtasks, std::int64_t unitCount);
    void freeze();
    bool isFrozen() const { return frozen_.load(); }

    void start() override;
    void cancel() override;
    void cleanup() override;

    // Bookkeeping read on the orchestrator's queue, for diagnostics and tests.
    int unfinishedTasksCount() const;
    std::size_t bufferedCount() const;
    std::size_t subtaskCount() const;

protected:
    void didCreate() override;

private:
    void enqueue(const std::vector<std::shared_ptr<Task>>& subtasks, bool chained);
    bool shouldBuffer();
    void schedule(const std::shared_ptr<Task>& subtask);
    void dequeueSubtask();
    void subtaskEnded(const std::shared_ptr<Task>& subtask, bool cancelled);
    void debug(const std::string& message) const;
    std::string label() const { return name().value_or("Unknown"); }

    std::shared_ptr<ActivityGroup> activityGroup_;
    std::shared_ptr<Queue> subtasksQueue_;
    // Scheduled subtasks by uuid, ended ones included. Like the buffer and the count, it is
    // accessed on serialQueue_.
    std::map<std::string, std::shared_ptr<Task>> subtasks_;
    // Atomic because add() and isFrozen() read it on the caller's thread. It is never set back to
    // false.
    std::atomic<bool> frozen_{false};
    BackPressureStrategy backPressureStrategy_;
    std::deque<std::shared_ptr<Task>> subtasksBuffer_;
    Platform::DispatchQueue serialQueue_;
    // Number of subtasks handed to the queue that have not reported an end. Buffered subtasks and
    // those already finished when scheduled are not counted.
    int unfinishedTasksCount_ = 0;
};

} // namespace Pipeline
