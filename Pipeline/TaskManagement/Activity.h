#pragma once
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Reactive/Reactive.h"
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Pipeline {

class Task;

enum class PrintType { completedUnitCount, stepNumber, indeterminate };

// The extra fields of a group's progress.
struct GroupProgressFields {
    PrintType printType = PrintType::completedUnitCount;
    std::string activeStepLabel;
    std::int64_t activeStepIndex = 0;
    std::int64_t stepsCount = 0;
};

// A progress value: plain, or a group's when `group` is present.
struct Progress {
    std::string id;
    std::string label;
    std::optional<std::string> iconName;
    std::int64_t totalUnitCount = 1;
    std::int64_t completedUnitCount = 0;
    std::optional<GroupProgressFields> group;

    // 1.0 for a total of 0, else completed / total clamped to 0…1.
    double fractionCompleted() const;
    void setCompletedUnitCount(std::int64_t value) { completedUnitCount = value; }
    void setTotalUnitCount(std::int64_t value) { totalUnitCount = value; }
    void set(std::string newLabel, std::optional<std::string> newIcon) {
        label = std::move(newLabel);
        iconName = std::move(newIcon);
    }
    void set(std::int64_t completed, std::int64_t total) {
        setCompletedUnitCount(completed);
        setTotalUnitCount(total);
    }
    // Group progress only: a plain value has no print type or active step.
    void set(std::string newLabel, std::optional<std::string> newIcon, PrintType printType) {
        set(std::move(newLabel), std::move(newIcon));
        if (group)
            group->printType = printType;
    }
    void setActiveStep(std::int64_t index, std::string stepLabel, std::int64_t steps) {
        if (!group)
            return;
        group->activeStepIndex = index;
        group->activeStepLabel = std::move(stepLabel);
        group->stepsCount = steps;
    }
    // Equal when id and both counts are equal.
    friend bool operator==(const Progress& a, const Progress& b) {
        return a.id == b.id && a.completedUnitCount == b.completedUnitCount &&
               a.totalUnitCount == b.totalUnitCount;
    }
    static const Progress& placeholder();
};

// Observable progress of one piece of work. Every change runs
// asynchronously on one process-wide serial queue.
class Activity : public std::enable_shared_from_this<Activity> {
public:
    enum class Status { notStartedYet, inProgress, done };
    static Status status(const Progress& progress);

    static std::shared_ptr<Activity> make(std::string id, std::string label,
                                          std::optional<std::string> iconName = std::nullopt,
                                          std::int64_t totalUnitCount = 1,
                                          std::int64_t completedUnitCount = 0);
    virtual ~Activity() = default;

    const std::string& id() const { return id_; }
    bool isFinished() const { return finished_.load(); }
    std::weak_ptr<Task> parentTask() const;
    void setParentTask(const std::shared_ptr<Task>& task);

    void update(std::optional<std::string> label, std::optional<std::string> iconName);
    void update(std::optional<std::int64_t> completedUnitCount, std::optional<std::int64_t> totalUnitCount);
    void increment(std::optional<std::int64_t> completedUnitCount,
                   std::optional<std::int64_t> totalUnitCount);
    void readProgress(std::function<void(const Progress&)> callback);
    Progress getProgress();
    Status getStatus();
    void getStatus(std::function<void(Status)> completion);
    void finish();

    // Subscribes on the activity queue: the current value at once, then every
    // published value, then the completion after finish().
    Platform::AnyCancellable subscribe(std::function<void(const Progress&)> onValue,
                                       std::function<void()> onCompletion = nullptr);
    // Whole percentages without repeats.
    Platform::AnyPublisher<int> percentCompletedPublisher() const;

    static Platform::DispatchQueue& sharedQueue();

    friend bool operator==(const Activity& a, const Activity& b) { return a.id_ == b.id_; }

protected:
    Activity(std::string id, Progress initial);
    // Runs `work` on the activity queue, holding the activity weakly.
    void submit(std::function<void(Activity&)> work);
    void publish();
    // Touched only on the activity queue.
    Progress progress_;

private:
    const std::string id_;
    std::atomic<bool> finished_{false};
    Platform::CurrentValueSubject<Progress> subject_;
    mutable std::mutex parentMutex_;
    std::weak_ptr<Task> parentTask_;
};

} // namespace Pipeline
