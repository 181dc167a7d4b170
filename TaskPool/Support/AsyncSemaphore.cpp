#include "TaskPool/Support/AsyncSemaphore.h"

#include <algorithm>

namespace TaskPool {

AsyncSemaphore::AsyncSemaphore(int value, std::shared_ptr<MessageQueue::Clock> clock)
    : clock_(std::move(clock)), limit_(value), count_(value) {}

AsyncSemaphore::AsyncSemaphore(int value, int limit, std::shared_ptr<MessageQueue::Clock> clock)
    : clock_(std::move(clock)), limit_(limit), count_(value) {}

void AsyncSemaphore::signal() {
    {
        std::lock_guard lock(mutex_);
        if (!waiting_.empty()) {
            granted_.insert(waiting_.front());
            waiting_.pop_front();
        } else if (count_ < limit_) {
            ++count_;
        }
    }
    cv_.notify_all();
}

void AsyncSemaphore::wait(std::chrono::nanoseconds timeout, const Platform::CancellationToken& token) {
    // Registered before taking the lock: an already cancelled token runs the callback inline.
    auto registration = token.onCancel([this] {
        std::lock_guard l(mutex_);
        cv_.notify_all();
    });
    std::unique_lock lock(mutex_);
    bool granted = false;
    if (!token.isCancelled()) {
        if (count_ > 0) {
            --count_;
            granted = true;
        } else {
            auto ticket = next_++;
            waiting_.push_back(ticket);
            auto deadline = std::chrono::steady_clock::now() + clock_->realTimeout(timeout);
            cv_.wait_until(lock, deadline, [&] { return granted_.count(ticket) || token.isCancelled(); });
            granted = granted_.erase(ticket) > 0;
            if (!granted)
                waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), ticket), waiting_.end());
        }
    }
    lock.unlock();
    token.removeCallback(registration);
    if (granted)
        return;
    if (token.isCancelled())
        throw Platform::CancellationError();
    throw DurationTimeoutError();
}

} // namespace TaskPool
