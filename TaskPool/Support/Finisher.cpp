#include "TaskPool/Support/Finisher.h"

#include "MessageQueue/MessageQueueModule.h"
#include <algorithm>

namespace TaskPool {

Finisher::Finisher(Write write, Start start, std::size_t maxGroup, std::chrono::microseconds window)
    : write_(std::move(write)), start_(std::move(start)), maxGroup_(std::max<std::size_t>(maxGroup, 1)),
      window_(window) {}

void Finisher::hand(Entry entry) {
    bool starts = false, full = false;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty())
            oldestHanded_ = std::chrono::steady_clock::now();
        waiting_.push_back(std::move(entry));
        full = waiting_.size() >= maxGroup_;
        starts = !std::exchange(draining_, true);
    }
    if (full)
        gathered_.notify_one();
    if (starts)
        start_();
}

void Finisher::drain() {
    for (;;) {
        std::vector<Entry> group;
        {
            std::unique_lock lock(mutex_);
            if (waiting_.empty()) {
                draining_ = false;
                return;
            }
            if (waiting_.size() < maxGroup_ && window_.count() > 0)
                gathered_.wait_until(lock, oldestHanded_ + window_,
                                     [&] { return waiting_.size() >= maxGroup_; });
            const auto count = std::min(maxGroup_, waiting_.size());
            group.reserve(count);
            std::move(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count),
                      std::back_inserter(group));
            waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count));
            if (!waiting_.empty())
                oldestHanded_ = std::chrono::steady_clock::now();
        }
        try {
            write_(std::move(group));
        } catch (const std::exception& e) {
            // The writer goes on with the next group: one failure must not stall every later outcome.
            MessageQueue::MessageQueueModule::logger()->severe(
                "TaskPool | storing a group of outcomes failed: {}", e.what());
        } catch (...) {
            MessageQueue::MessageQueueModule::logger()->severe(
                "TaskPool | storing a group of outcomes failed (not an exception)");
        }
    }
}

std::size_t Finisher::waitingCount() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

} // namespace TaskPool
