#pragma once
#include "Pipeline/TaskManagement/Activity.h"
#include "Pipeline/TaskManagement/Operation.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/QuilloError.h"
#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Pipeline {

enum class TaskRunningStatus { active, inactive, finished };
std::string toString(TaskRunningStatus status);
std::optional<TaskRunningStatus> taskRunningStatusFromString(const std::string& text);

class TaskError : public Platform::QuilloError {
public:
    enum class Code { uuidIsFrozen };
    explicit TaskError(Code code)
        : QuilloError("The task's identifier cannot change once it has started"), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// A task whose result can be read by the tasks that depend on it.
class HasOutput {
public:
    virtual ~HasOutput() = default;
    virtual std::any output() const = 0;
};

// A unit of in-memory work run by a Queue once its dependencies finished.
class Task : public Operation {
public:
    using Block = std::function<void()>;

    // Tasks are shared objects: create them through make<T>(…).
    template <typename T, typename... Args> static std::shared_ptr<T> make(Args&&... args) {
        auto task = std::shared_ptr<T>(new T(std::forward<Args>(args)...));
        static_cast<Task&>(*task).didCreate();
        return task;
    }
    ~Task() override;

    const std::string& uuid() const { return uuid_; }
    void setUuid(const std::string& uuid);
    virtual std::shared_ptr<Activity> activity() const { return activity_; }
    TaskRunningStatus status() const;
    std::string taskName() const { return name().value_or(""); }

    void markInactive();
    void markActive();
    // Ends the task; a second call does nothing.
    virtual void finish();
    void addDependency(const std::shared_ptr<Task>& task);
    void link(const std::shared_ptr<Task>& task);
    virtual void cleanup();
    void addStartBlock(Block block);
    void addCompletionBlock(Block block);
    void addCancelledCompletionBlock(Block block);

    void start() override;
    void cancel() override;
    bool isExecuting() const override { return status() == TaskRunningStatus::active; }
    bool isFinished() const override { return status() == TaskRunningStatus::finished; }
    virtual std::string description() const;

    std::vector<std::shared_ptr<Task>> tasksDependencies() const;
    std::vector<std::shared_ptr<Task>> linkedTasks() const;
    std::size_t startBlockCount() const;
    std::size_t completionBlockCount() const;
    const Platform::DispatchQueue& syncQueue() const { return syncQueue_; }

    // Name equality, as tasks compare.
    bool sameName(const Task& other) const { return name() == other.name(); }

    // Use make<T>(…): a task must be owned by a shared pointer.
    explicit Task(std::optional<std::string> name);

protected:
    virtual void didCreate() {}
    std::shared_ptr<Task> sharedTask() { return std::static_pointer_cast<Task>(shared_from_this()); }
    std::weak_ptr<Task> weakTask() { return std::static_pointer_cast<Task>(shared_from_this()); }
    void setStatus(TaskRunningStatus status);

private:
    std::string uuid_;
    std::shared_ptr<Activity> activity_;
    mutable std::mutex listMutex_;
    std::vector<Block> startBlocks_;
    std::vector<Block> completionBlocks_;
    std::vector<Block> cancelledCompletionBlocks_;
    std::optional<std::chrono::steady_clock::time_point> startTime_;
    Platform::DispatchQueue syncQueue_;
    std::vector<std::shared_ptr<Task>> tasksDependencies_;
    std::vector<std::shared_ptr<Task>> linkedTasks_;
    TaskRunningStatus status_ = TaskRunningStatus::inactive;
    std::atomic<bool> finishCalled_{false};
};

// Makes every task but the first depend on the one before it.
void chain(const std::vector<std::shared_ptr<Task>>& tasks);
void addDependencies(const std::shared_ptr<Task>& task,
                     const std::vector<std::shared_ptr<Task>>& dependencies);

// The first dependency output of type T, in dependency order.
template <typename T> std::optional<T> firstDependencyOutput(const Task& task) {
    for (const auto& d : task.tasksDependencies()) {
        auto withOutput = std::dynamic_pointer_cast<HasOutput>(d);
        if (!withOutput)
            continue;
        auto value = withOutput->output();
        if (auto typed = std::any_cast<T>(&value))
            return *typed;
    }
    return std::nullopt;
}

} // namespace Pipeline
