/*
 * Runs one background thread that joins the threads handed to it, for the case where a thread
 * would otherwise have to join itself. joinOrHandOff() picks the way, and the worker starts with
 * the first hand-off.
 */
#include "Platform/Process/ThreadJoiner.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace Platform::detail {

namespace {

class Joiner {
public:
    Joiner() : worker_([this] { loop(); }) {}
    ~Joiner() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        worker_.join();
    }
    void add(std::thread thread) {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(thread));
        }
        cv_.notify_all();
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            auto batch = std::move(pending_);
            pending_.clear();
            // Joining happens without the lock, so add() does not wait for a slow thread. One
            // added meanwhile is taken in the next round, and stopping_ ends the loop only once
            // none is left.
            lock.unlock();
            for (auto& t : batch)
                t.join();
            lock.lock();
            if (stopping_ && pending_.empty())
                return;
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::thread> pending_;
    bool stopping_ = false;
    // Declared last, so the members that loop() uses exist before the thread starts.
    std::thread worker_;
};

Joiner& joiner() {
    static Joiner instance;
    return instance;
}

} // namespace

void joinLater(std::thread thread) {
    joiner().add(std::move(thread));
}

void joinOrHandOff(std::thread& thread) {
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        joinLater(std::move(thread));
    else
        thread.join();
}

} // namespace Platform::detail
