#include "ProcessArchive/SerialConnectionGate.h"

namespace ProcessArchive {

void SerialConnectionGate::acquire() {
    std::unique_lock lock(mutex_);
    if (!isBusy_) {
        isBusy_ = true;
        return;
    }
    auto ticket = next_++;
    waiters_.push_back(ticket);
    cv_.wait(lock, [&] { return granted_ == ticket; });
}

void SerialConnectionGate::release() {
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            isBusy_ = false;
            return;
        }
        // The turn passes straight to the oldest waiter; the gate stays busy.
        granted_ = waiters_.front();
        waiters_.pop_front();
    }
    cv_.notify_all();
}

int SerialConnectionGate::waiterCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(waiters_.size());
}

} // namespace ProcessArchive
