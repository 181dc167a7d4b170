#pragma once
#include "MessageQueue/Database/QueueConnection.h"
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace MessageQueue {

// The thread that re-evaluates a table's observations after the commits that
// changed it. Commits arriving within `coalescing` of each other are evaluated
// together (fewer overlapping readers let the write-ahead log be
// checkpointed). Each evaluation runs on this thread, one after the other, in
// the order they were added; the thread starts with the first one and is
// joined by the destructor.
class ChangeNotifier {
public:
    // Answers false when the evaluation is over for good (its observation
    // was cancelled or failed).
    using Evaluation = std::function<bool()>;

    ChangeNotifier(std::shared_ptr<QueueDatabase> database, std::string table,
                   std::chrono::milliseconds coalescing = std::chrono::milliseconds(0));
    ~ChangeNotifier();
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;

    // Evaluates at once, then after every change of the table.
    void add(Evaluation evaluation);
    // Evaluates everything again, as after a change.
    void wake();

private:
    void run();

    const std::shared_ptr<QueueDatabase> database_;
    const std::string table_;
    const std::chrono::milliseconds coalescing_;
    std::uint64_t listenerId_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool dirty_ = false;
    bool stopping_ = false;
    std::vector<Evaluation> evaluations_;
    std::thread thread_;
};

} // namespace MessageQueue
