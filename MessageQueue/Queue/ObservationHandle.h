#pragma once
#include <atomic>
#include <memory>

namespace MessageQueue {

// Cancels one observation, including every later re-installation of it.
class ObservationHandle {
public:
    ObservationHandle() = default;
    explicit ObservationHandle(std::shared_ptr<std::atomic<bool>> cancelled)
        : cancelled_(std::move(cancelled)) {}
    void cancel() const {
        if (cancelled_)
            cancelled_->store(true);
    }
    bool isCancelled() const { return !cancelled_ || cancelled_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

} // namespace MessageQueue
