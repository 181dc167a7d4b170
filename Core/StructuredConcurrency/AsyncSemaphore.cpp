/*
 * Keeps a count one higher than the free units: 1 means none is free, and each queued waiter
 * lowers it by one more. A wait first tries to take a unit directly; failing that, it goes through
 * a continuation that addContinuation queues and that a signal or removeContinuation takes out
 * again. These steps run on queue_, which orders them without a lock.
 */
#include "Core/StructuredConcurrency/AsyncSemaphore.h"

#include <limits>

#include "Core/StructuredConcurrency/FatalError.h"
#include "Core/StructuredConcurrency/Timeouts.h"

namespace Core {

std::shared_ptr<AsyncSemaphore> AsyncSemaphore::make(std::uint64_t value) {
    if (value >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        fatalError("AsyncSemaphore value out of range");
    return std::make_shared<AsyncSemaphore>(value, 0);
}

AsyncSemaphore::AsyncSemaphore(std::uint64_t value, int)
    : queue_("io.tavik.Core.AsyncSemaphore"), limit_(value + 1),
      count_(static_cast<std::int64_t>(value + 1)) {}

std::int64_t AsyncSemaphore::count() const {
    return queue_.sync([this] { return count_; });
}

std::size_t AsyncSemaphore::queuedCount() const {
    return queue_.sync([this] { return order_.size(); });
}

void AsyncSemaphore::signal(std::source_location) {
    auto self = shared_from_this();
    queue_.async([self] { self->performSignal(); });
}

void AsyncSemaphore::wait(const Platform::CancellationToken& token, std::source_location where) {
    const bool passed = queue_.sync([this] {
        // With value 2 the count starts at 3: two waits lower it to 1, and a third falls through
        // to the queue step, which makes it 0.
        if (count_ > 1) {
            --count_;
            return true;
        }
        return false;
    });
    if (passed)
        return;
    auto self = shared_from_this();
    std::shared_ptr<ContinuableCollection<Void, Platform::UUID>> owner = self;
    withPromisedContinuation<Void, Platform::UUID>(owner, Platform::UUID(), token, where);
}

void AsyncSemaphore::addContinuation(std::shared_ptr<Tracked> continuation, const Platform::UUID& key,
                                     const std::source_location&, const std::function<void()>& prepare) {
    prepare();
    // A waiter cancelled before it was queued already has its failure and
    // never took a unit: the count stays as it is.
    if (!continuation->isWaiting())
        return;
    if (count_ == std::numeric_limits<std::int64_t>::min())
        fatalError("AsyncSemaphore count overflow");
    --count_;
    // Positive only if a signal arrived after the check in wait(): it raised 1 to 2, so this
    // waiter passes without queuing.
    if (count_ > 0) {
        continuation->resumeReturning(Void{});
        return;
    }
    order_.emplace_back(key, continuation);
    index_[key] = std::prev(order_.end());
}

void AsyncSemaphore::removeContinuation(std::shared_ptr<Tracked> continuation, const Platform::UUID& key) {
    auto it = index_.find(key);
    if (it != index_.end()) {
        // Queued: give back the unit its queue step took.
        order_.erase(it->second);
        index_.erase(it);
        incrementCount();
    }
    // Resumed with success already: it keeps its unit and will signal later.
    if (continuation->isWaiting())
        continuation->cancel();
}

void AsyncSemaphore::incrementCount() {
    // The sign is tested first because -1 cast to unsigned would exceed the limit and the count
    // would never rise. At the limit a signal adds nothing.
    if (count_ < 0 || static_cast<std::uint64_t>(count_) < limit_)
        ++count_;
}

void AsyncSemaphore::performSignal() {
    incrementCount();
    if (order_.empty())
        return;
    // Copies the entry, since pop_front() destroys it while the key and continuation are still
    // needed.
    auto [key, continuation] = order_.front();
    order_.pop_front();
    // With the key gone, a late removeContinuation cannot give this waiter's unit back a second
    // time.
    index_.erase(key);
    continuation->resumeReturning(Void{});
}

} // namespace Core
