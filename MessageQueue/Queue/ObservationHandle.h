#pragma once
#include <atomic>
#include <memory>

namespace MessageQueue {

// Cancels one observation, including every later re-installation of it.
// A paused observation reads nothing after commits; once resumed it delivers
// its current value at the next change even when that value did not change.
class ObservationHandle {
public:
    ObservationHandle() = default;
    explicit ObservationHandle(std::shared_ptr<std::atomic<bool>> cancelled,
                               std::shared_ptr<std::atomic<bool>> paused = nullptr)
        : cancelled_(std::move(cancelled)), paused_(std::move(paused)) {}
    void cancel() const {
        if (cancelled_)
            cancelled_->store(true);
    }
    bool isCancelled() const { return !cancelled_ || cancelled_->load(); }
    void setPaused(bool paused) const {
        if (paused_)
            paused_->store(paused);
    }
    bool isPaused() const { return paused_ && paused_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::shared_ptr<std::atomic<bool>> paused_;
};

} // namespace MessageQueue
