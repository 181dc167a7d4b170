/*
 * Merges overlapping scans into one scan-mode period by counting them, so only the changes from 0
 * to 1 and from 1 to 0 reach the pool.
 */
#include "Shared/Utils/ScanCoordinator.h"

namespace Shared {

void ScanCoordinator::beginScan() {
    bool first;
    {
        std::lock_guard lock(mutex_);
        first = activeScans_++ == 0;
    }
    if (first && pool_)
        pool_->enterScanMode();
}

void ScanCoordinator::endScan() {
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        // An end without a begin is ignored, keeping the count from going negative.
        if (activeScans_ == 0)
            return;
        last = --activeScans_ == 0;
    }
    if (last && pool_)
        pool_->exitScanMode();
}

std::int64_t ScanCoordinator::activeScanCount() const {
    std::lock_guard lock(mutex_);
    return activeScans_;
}

} // namespace Shared
