#include "TaskPool/Support/GroupCommit.h"

#include <algorithm>

namespace TaskPool {

struct GroupCommit::Group {
    std::vector<MessageQueue::MessageOutcome> outcomes;
    bool done = false;
    std::vector<std::string> stored;
    std::exception_ptr error;
};

GroupCommit::GroupCommit(Write write, std::function<std::size_t()> running, std::chrono::microseconds window,
                         std::size_t maxGroup)
    : write_(std::move(write)), running_(std::move(running)), window_(window), maxGroup_(maxGroup) {}

bool GroupCommit::store(const MessageQueue::MessageOutcome& outcome) {
    std::unique_lock lock(mutex_);
    std::shared_ptr<Group> group = open_;
    const bool leads = !group;
    if (leads) {
        group = std::make_shared<Group>();
        open_ = group;
    }
    group->outcomes.push_back(outcome);
    const auto& uuid = outcome.message.uuid;
    if (leads) {
        const auto deadline = std::chrono::steady_clock::now() + window_;
        cv_.wait_until(lock, deadline, [&] {
            return group->outcomes.size() >= maxGroup_ ||
                   group->outcomes.size() >= std::max<std::size_t>(running_(), 1);
        });
        commit(group, lock);
    } else {
        // The leader may be waiting for this one to make the group complete.
        cv_.notify_all();
        cv_.wait(lock, [&] { return group->done; });
    }
    if (group->error)
        std::rethrow_exception(group->error);
    return std::find(group->stored.begin(), group->stored.end(), uuid) != group->stored.end();
}

void GroupCommit::commit(const std::shared_ptr<Group>& group, std::unique_lock<std::mutex>& lock) {
    // Later outcomes start the next group while this one is written.
    open_.reset();
    auto outcomes = group->outcomes;
    lock.unlock();
    std::vector<std::string> stored;
    std::exception_ptr error;
    try {
        stored = write_(outcomes);
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    group->stored = std::move(stored);
    group->error = error;
    group->done = true;
    cv_.notify_all();
}

} // namespace TaskPool
