/*
 * Queues named operations and drains the queue on the thread of whichever caller finds running_
 * false; both are shared under mutex_.
 */
#include "Shared/Utils/SerialTaskQueueScheduler.h"

#include "Shared/Utils/SharedLog.h"

namespace Shared {
namespace {
void debug(const std::string& text) {
    sharedLog(SharedLogLevel::debug, "[SimpleSerialTaskQueueScheduler] " + text);
}
} // namespace

void SimpleSerialTaskQueueScheduler::schedule(const std::string& name, Operation operation) {
    debug("schedule " + name + " ");
    {
        std::lock_guard lock(mutex_);
        operationQueue_.push_back(Entry{name, std::move(operation)});
    }
    runNext();
}

void SimpleSerialTaskQueueScheduler::runNext() {
    debug("runNext");
    std::unique_lock lock(mutex_);
    if (running_) {
        debug("running");
        return;
    }
    running_ = true;
    while (!operationQueue_.empty()) {
        auto entry = std::move(operationQueue_.front());
        debug("runNext will start " + entry.name);
        operationQueue_.pop_front();
        // Unlocked while the operation runs, so it may itself call schedule: that nested call sees
        // running_ set, only queues its entry and returns.
        lock.unlock();
        debug("start " + entry.name);
        try {
            entry.operation();
        } catch (...) {
            // Operations cannot fail; a stray error must not stop the queue.
        }
        debug("end " + entry.name);
        // Locked again before the empty check, and running_ is cleared under the same lock, so an
        // entry pushed meanwhile is not left without a runner.
        lock.lock();
    }
    running_ = false;
}

} // namespace Shared
