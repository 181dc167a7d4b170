#pragma once

#include <atomic>
#include <cstdint>

namespace CatalogKit {

// The progress of one reading scope: units done out of a total. The reader
// that owns it updates it; observers read it while it is published.
class ProgressObject {
public:
    explicit ProgressObject(std::int64_t totalUnitCount = 0) : total_(totalUnitCount) {}

    std::int64_t totalUnitCount() const { return total_.load(); }
    std::int64_t completedUnitCount() const { return completed_.load(); }
    void setTotalUnitCount(std::int64_t total) { total_.store(total); }
    void setCompletedUnitCount(std::int64_t completed) { completed_.store(completed); }
    // 0 while the total is unknown (not positive).
    double fractionCompleted() const {
        auto total = total_.load();
        return total > 0 ? static_cast<double>(completed_.load()) / static_cast<double>(total) : 0.0;
    }

private:
    std::atomic<std::int64_t> total_;
    std::atomic<std::int64_t> completed_{0};
};

} // namespace CatalogKit
