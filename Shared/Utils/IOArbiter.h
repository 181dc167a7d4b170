#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/Utils/PerformanceMode.h"
#include "Shared/Utils/StorageClassification.h"

namespace Shared {

// Grants concurrent read slots per mount point to files on spinning disks
// and network shares, sized by the performance mode; everything else passes.
class IOArbiter {
public:
    IOArbiter(std::shared_ptr<StorageDetector> detector,
              std::shared_ptr<PerformanceModeManager> performanceModeManager);

    // Runs operation while holding a slot for the volume of url (none for
    // ssd/unknown); the slot is released whether it returns or throws. A
    // cancelled token resumes a waiting caller, which then holds a slot.
    template <typename Operation>
    auto withSlot(const std::filesystem::path& url, Operation&& operation,
                  const Platform::CancellationToken& token = Platform::CancellationToken())
        -> decltype(operation()) {
        auto info = detector_->storageInfo(url);
        if (!info.mountPoint || info.storageClass == StorageClass::ssd ||
            info.storageClass == StorageClass::unknown)
            return operation();
        acquireSlot(*info.mountPoint, info.storageClass, token);
        struct Release {
            IOArbiter* self;
            const std::string& mount;
            StorageClass cls;
            ~Release() { self->releaseSlot(mount, cls); }
        } release{this, *info.mountPoint, info.storageClass};
        return operation();
    }

    void forgetStorageClass(const std::string& mountPoint);
    // Blocks until the caller holds a slot (at once for unlimited classes).
    void acquireSlot(const std::string& mountPoint, StorageClass storageClass,
                     const Platform::CancellationToken& token = Platform::CancellationToken());
    void cancelWaiter(const Platform::UUID& id, const std::string& mountPoint);
    void releaseSlot(const std::string& mountPoint, StorageClass storageClass);

    // The limit for a class in a mode; none means unlimited.
    static std::optional<int> slotLimit(StorageClass storageClass, PerformanceMode mode);

    // Observers for tests and diagnostics.
    int count(const std::string& mountPoint) const;
    std::size_t waiterCount(const std::string& mountPoint) const;

private:
    struct Waiter {
        Platform::UUID id;
        bool resumed = false;
    };
    void resume(const std::shared_ptr<Waiter>& waiter);

    std::shared_ptr<StorageDetector> detector_;
    std::shared_ptr<PerformanceModeManager> performanceModeManager_;
    mutable std::mutex mutex_;
    std::condition_variable resumed_;
    std::map<std::string, int> counters_;
    std::map<std::string, std::deque<std::shared_ptr<Waiter>>> waiters_;
};

} // namespace Shared
