#pragma once
#include "MessageQueue/Support/Clock.h"
#include "Platform/Foundation/Cancellation.h"
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

namespace TaskPool {

// The error of a timed wait whose time ran out.
class DurationTimeoutError : public Platform::QuilloError {
public:
    DurationTimeoutError() : QuilloError("The wait timed out.") {}
};

// A counting semaphore whose count never rises above its initial value.
// With 0 no permit is ever banked: a signal only wakes a waiting caller.
class AsyncSemaphore {
public:
    explicit AsyncSemaphore(int value,
                            std::shared_ptr<MessageQueue::Clock> clock = MessageQueue::Clock::system());
    // Starts with `value` permits and banks at most `limit`.
    AsyncSemaphore(int value, int limit, std::shared_ptr<MessageQueue::Clock> clock);
    void signal();
    // Takes one permit; throws DurationTimeoutError when the time runs out
    // and Platform::CancellationError when the token is cancelled first.
    void wait(std::chrono::nanoseconds timeout, const Platform::CancellationToken& token);

private:
    std::shared_ptr<MessageQueue::Clock> clock_;
    const int limit_;
    int count_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::uint64_t> waiting_;
    std::set<std::uint64_t> granted_;
    std::uint64_t next_ = 1;
};

} // namespace TaskPool
