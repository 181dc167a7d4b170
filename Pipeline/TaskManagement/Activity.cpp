#include "Pipeline/TaskManagement/Activity.h"

#include "Platform/Foundation/UUID.h"
#include <algorithm>
#include <cmath>

namespace Pipeline {

double Progress::fractionCompleted() const {
    if (totalUnitCount == 0)
        return 1.0;
    double f = static_cast<double>(completedUnitCount) / static_cast<double>(totalUnitCount);
    if (f > 1.0)
        return 1.0;
    if (f < 0.0)
        return 0.0;
    return f;
}

const Progress& Progress::placeholder() {
    static const Progress value{Platform::UUID().uuidString(), "", std::nullopt, 1, 0, std::nullopt};
    return value;
}

Activity::Status Activity::status(const Progress& progress) {
    double f = progress.fractionCompleted();
    if (f == 0.0)
        return Status::notStartedYet;
    if (f > 0.0 && f < 1.0)
        return Status::inProgress;
    return Status::done;
}

Platform::DispatchQueue& Activity::sharedQueue() {
    // Never destroyed: a worker may still hand work to it while the process
    // exits; the dispatch runtime joins its threads at shutdown.
    static auto* queue = new Platform::DispatchQueue("shared-activity-sync");
    return *queue;
}

Activity::Activity(std::string id, Progress initial)
    : progress_(initial), id_(std::move(id)), subject_(initial) {}

std::shared_ptr<Activity> Activity::make(std::string id, std::string label,
                                         std::optional<std::string> iconName, std::int64_t totalUnitCount,
                                         std::int64_t completedUnitCount) {
    Progress p{id, std::move(label), std::move(iconName), totalUnitCount, completedUnitCount, std::nullopt};
    return std::shared_ptr<Activity>(new Activity(std::move(id), p));
}

std::weak_ptr<Task> Activity::parentTask() const {
    std::lock_guard lock(parentMutex_);
    return parentTask_;
}

void Activity::setParentTask(const std::shared_ptr<Task>& task) {
    std::lock_guard lock(parentMutex_);
    parentTask_ = task;
}

void Activity::submit(std::function<void(Activity&)> work) {
    std::weak_ptr<Activity> weak = weak_from_this();
    sharedQueue().async([weak, work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

void Activity::publish() {
    subject_.send(progress_);
}

void Activity::update(std::optional<std::string> label, std::optional<std::string> iconName) {
    submit([label = std::move(label), iconName = std::move(iconName)](Activity& a) {
        a.progress_.set(label ? *label : a.progress_.label, iconName);
    });
}

void Activity::update(std::optional<std::int64_t> completed, std::optional<std::int64_t> total) {
    if (isFinished() || (!completed && !total))
        return;
    submit([completed, total](Activity& a) {
        bool changed = false;
        if (completed && *completed != a.progress_.completedUnitCount) {
            a.progress_.setCompletedUnitCount(*completed);
            changed = true;
        }
        if (total && *total != a.progress_.totalUnitCount) {
            a.progress_.setTotalUnitCount(*total);
            changed = true;
        }
        if (changed)
            a.publish();
    });
}

void Activity::increment(std::optional<std::int64_t> completed, std::optional<std::int64_t> total) {
    if (isFinished())
        return;
    submit([completed, total](Activity& a) {
        if (completed)
            a.progress_.completedUnitCount += *completed;
        if (total)
            a.progress_.totalUnitCount += *total;
        a.publish();
    });
}

void Activity::readProgress(std::function<void(const Progress&)> callback) {
    submit([callback = std::move(callback)](Activity& a) { callback(a.progress_); });
}

Progress Activity::getProgress() {
    // Read in place when already on the activity queue: a synchronous wait there would never return.
    if (sharedQueue().isCurrent())
        return progress_;
    return sharedQueue().sync([this] { return progress_; });
}

Activity::Status Activity::getStatus() {
    return status(getProgress());
}

void Activity::getStatus(std::function<void(Status)> completion) {
    submit([completion = std::move(completion)](Activity& a) { completion(status(a.progress_)); });
}

void Activity::finish() {
    if (finished_.load())
        return;
    submit([](Activity& a) {
        if (a.finished_.exchange(true))
            return;
        a.progress_.completedUnitCount = a.progress_.totalUnitCount;
        a.publish();
        a.submit([](Activity& b) { b.subject_.send(Platform::Completion::finished()); });
    });
}

Platform::AnyCancellable Activity::subscribe(std::function<void(const Progress&)> onValue,
                                             std::function<void()> onCompletion) {
    auto holder = std::make_shared<std::optional<Platform::AnyCancellable>>();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<Activity> weak = weak_from_this();
    sharedQueue().async(
        [weak, holder, cancelled, onValue = std::move(onValue), onCompletion = std::move(onCompletion)] {
            auto self = weak.lock();
            if (!self || cancelled->load())
                return;
            *holder = self->subject_.sink(
                [onCompletion](const Platform::Completion&) {
                    if (onCompletion)
                        onCompletion();
                },
                [onValue, cancelled](const Progress& p) {
                    if (!cancelled->load())
                        onValue(p);
                });
        });
    return Platform::AnyCancellable([holder, cancelled] {
        cancelled->store(true);
        sharedQueue().async([holder] {
            if (*holder)
                (*holder)->cancel();
            holder->reset();
        });
    });
}

Platform::AnyPublisher<int> Activity::percentCompletedPublisher() const {
    return subject_.map([](const Progress& p) { return p.fractionCompleted(); })
        .filter([](const double& f) { return std::isfinite(f); })
        .map([](const double& f) {
            if (f == 0.0)
                return 0;
            double v = std::floor(f * 100.0);
            return static_cast<int>(std::clamp(v, 0.0, 100.0));
        })
        .removeDuplicates();
}

} // namespace Pipeline
