#pragma once
#include "MessageQueue/Queue/MessageQueue.h"
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TaskPool {

// Stores the outcomes of a pool's messages in groups, one write transaction
// per group. Whoever hands in an outcome waits until the group holding it is
// committed, so an outcome is never reported stored before it is (a crash
// before the commit leaves the message locked: it runs again). The first
// outcome of a group waits for more until as many wait as the pool has tasks
// running, `maxGroup` are gathered or `window` has passed, then writes them all.
// Any thread may call store(); a failed write fails every outcome of its group.
class GroupCommit {
public:
    using Write = std::function<std::vector<std::string>(const std::vector<MessageQueue::MessageOutcome>&)>;
    GroupCommit(Write write, std::function<std::size_t()> running,
                std::chrono::microseconds window = std::chrono::milliseconds(1), std::size_t maxGroup = 64);
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    // True when the outcome was stored, false when its message was no longer held.
    bool store(const MessageQueue::MessageOutcome& outcome);

private:
    struct Group;
    void commit(const std::shared_ptr<Group>& group, std::unique_lock<std::mutex>& lock);

    const Write write_;
    const std::function<std::size_t()> running_;
    const std::chrono::microseconds window_;
    const std::size_t maxGroup_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::shared_ptr<Group> open_;
};

} // namespace TaskPool
