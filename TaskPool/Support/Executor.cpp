#include "TaskPool/Support/Executor.h"

namespace TaskPool {

Executor::~Executor() {
    drain();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_)
        if (t.joinable())
            t.join();
}

void Executor::submit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size())
        threads_.emplace_back([this] { work(); });
    cv_.notify_one();
}

void Executor::drain() {
    std::unique_lock lock(mutex_);
    idleCv_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
}

void Executor::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty())
            return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
        lock.unlock();
        try {
            job();
        } catch (...) {
        }
        job = nullptr;
        lock.lock();
        --busy_;
        if (jobs_.empty() && busy_ == 0)
            idleCv_.notify_all();
    }
}

} // namespace TaskPool
