/*
 * Lets one thread run long work while another reads how far it has come. A task's handler reports
 * into its TaskProgress, whose counters are atomic and whose child list is guarded by a mutex; a
 * parent's fraction is computed from its children on demand.
 */
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Persistence {

// A small progress tree: total and completed units; children count for
// their pending units in their parent's fraction.
class TaskProgress {
public:
    explicit TaskProgress(std::int64_t total = 1) : total_(total) {}
    void setTotalUnitCount(std::int64_t total) { total_ = total; }
    void setCompletedUnitCount(std::int64_t completed) { completed_ = completed; }
    std::int64_t totalUnitCount() const { return total_; }
    std::int64_t completedUnitCount() const { return completed_; }
    void complete() { completed_ = total_.load(); }
    void addChild(std::shared_ptr<TaskProgress> child, std::int64_t pendingUnitCount) {
        std::lock_guard lock(mutex_);
        children_.push_back({std::move(child), pendingUnitCount});
    }
    // With a total of 4, two finished children and a third at one half, each worth one unit, the
    // result is 2.5 / 4 = 0.625. The lock is held while descending, so a node must never be its
    // own descendant.
    double fractionCompleted() const {
        std::int64_t total = total_;
        if (total <= 0)
            return 0;
        double done = double(std::min(completed_.load(), total));
        std::lock_guard lock(mutex_);
        for (const auto& [child, units] : children_)
            done += child->fractionCompleted() * double(units);
        return std::min(1.0, done / double(total));
    }

private:
    std::atomic<std::int64_t> total_;
    std::atomic<std::int64_t> completed_{0};
    mutable std::mutex mutex_;
    std::vector<std::pair<std::shared_ptr<TaskProgress>, std::int64_t>> children_;
};

// A unit of long work that a caller runs and watches through `progress`.
template <typename Result> struct MonitorableTask {
    std::shared_ptr<TaskProgress> progress = std::make_shared<TaskProgress>();
    std::function<Result(TaskProgress&)> handler;

    // The handler must be set, or the call throws. If it throws itself, progress stays where it
    // was.
    Result run() {
        Result result = handler(*progress);
        progress->setCompletedUnitCount(progress->totalUnitCount());
        return result;
    }
};

} // namespace Persistence
