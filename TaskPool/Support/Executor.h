#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace TaskPool {

// Runs submitted jobs at once on its own threads, adding a thread whenever
// no thread is idle. Every thread is joined by the destructor.
class Executor {
public:
    Executor() = default;
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    void submit(std::function<void()> job);
    // Waits until every submitted job has run.
    void drain();

private:
    void work();
    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idleCv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    std::size_t busy_ = 0;
    bool stopping_ = false;
};

} // namespace TaskPool
