#pragma once
#include "MessageQueue/Queue/MessageQueue.h"
#include "Platform/Foundation/Cancellation.h"
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace TaskPool {

// Stores the outcomes of a pool's messages without making their tasks wait.
// A task hands its outcome in and goes on; one writer at a time takes what
// has gathered (at most `maxGroup`, oldest first) and stores it as one group,
// then the next group, until nothing is left. A writer finding fewer than
// `maxGroup` waits for more until `window` has passed since the oldest was
// handed in, and while a group is written the next one gathers, so groups
// grow with the load (each write costs about the same whatever its size). An outcome is stored only
// once its group's write is committed: a crash before that leaves its message
// locked, and it runs again.
// Any thread may hand outcomes in; `start` is asked to run drain() on another
// thread whenever no writer is at work, and drain() returns once it is idle.
class Finisher {
public:
    struct Entry {
        MessageQueue::MessageOutcome outcome;
        // The token of the task that ran the message.
        Platform::CancellationToken token;
    };
    // Stores one group and does what follows its storing; it should not throw.
    using Write = std::function<void(std::vector<Entry>)>;
    using Start = std::function<void()>;

    Finisher(Write write, Start start, std::size_t maxGroup = 64,
             std::chrono::microseconds window = std::chrono::microseconds(0));
    Finisher(const Finisher&) = delete;
    Finisher& operator=(const Finisher&) = delete;

    void hand(Entry entry);
    void drain();
    // Outcomes handed in and not taken by a writer yet.
    std::size_t waitingCount() const;

private:
    const Write write_;
    const Start start_;
    const std::size_t maxGroup_;
    const std::chrono::microseconds window_;
    mutable std::mutex mutex_;
    std::condition_variable gathered_;
    std::deque<Entry> waiting_;
    std::chrono::steady_clock::time_point oldestHanded_;
    bool draining_ = false;
};

} // namespace TaskPool
