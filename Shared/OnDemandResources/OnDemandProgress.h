/*
 * Computes how much of a task is done by walking from a node down to its children when asked.
 * Children do not know their parent, so a change below shows up only at the next read. Each node
 * locks just its own mutex and copies its state before descending, so the walk holds one lock at a
 * time.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Shared {

// A progress tree: own units plus children, each worth some of the parent's
// units once complete. Thread-safe.
class OnDemandProgress {
public:
    explicit OnDemandProgress(std::int64_t totalUnitCount = 0) : total_(totalUnitCount) {}

    std::int64_t totalUnitCount() const {
        std::lock_guard lock(mutex_);
        return total_;
    }
    void setTotalUnitCount(std::int64_t total) {
        std::lock_guard lock(mutex_);
        total_ = total;
    }
    std::int64_t completedUnitCount() const {
        std::lock_guard lock(mutex_);
        return completed_;
    }
    void setCompletedUnitCount(std::int64_t completed) {
        std::lock_guard lock(mutex_);
        completed_ = completed;
    }
    // The units are a share of this node's existing total, which is not raised here.
    void addChild(std::shared_ptr<OnDemandProgress> child, std::int64_t pendingUnitCount) {
        std::lock_guard lock(mutex_);
        children_.push_back({std::move(child), pendingUnitCount});
    }
    // 0 to 1.
    double fractionCompleted() const {
        std::vector<Child> children;
        std::int64_t total, completed;
        {
            std::lock_guard lock(mutex_);
            children = children_;
            total = total_;
            completed = completed_;
        }
        // A total of 0 means unknown and also avoids the division by zero.
        if (total <= 0)
            return 0.0;
        // With a total of 100 and two children worth 25 each, one finished and one half done, the
        // sum is 25 + 12.5 and the result 0.375.
        double done = static_cast<double>(completed);
        for (const auto& c : children)
            done += c.progress->fractionCompleted() * static_cast<double>(c.units);
        double f = done / static_cast<double>(total);
        return f > 1.0 ? 1.0 : f;
    }

private:
    struct Child {
        std::shared_ptr<OnDemandProgress> progress;
        std::int64_t units;
    };
    mutable std::mutex mutex_;
    std::int64_t total_;
    std::int64_t completed_ = 0;
    std::vector<Child> children_;
};

} // namespace Shared
