#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Cancellation.h"

// Needs nothing beyond Platform, so that light modules can build their FIFO
// task queue on it without linking the image libraries.
namespace Core {

// A job that has not started yet; once started, its token cancels it.
template <typename T> class DeferredTask {
public:
    using Handler = std::function<T(const Platform::CancellationToken&)>;
    explicit DeferredTask(Handler handler) : handler_(std::move(handler)) {}

    // Runs the handler on this thread and returns its result (or throws its error).
    T run() {
        started_ = true;
        return handler_(token_);
    }
    void cancel() const { token_.cancel(); }
    bool isCancelled() const { return token_.isCancelled(); }
    bool hasStarted() const { return started_; }

private:
    Handler handler_;
    Platform::CancellationToken token_;
    bool started_ = false;
};

// Runs jobs one at a time in enqueue order; at the pending limit the oldest
// waiting job is evicted (and never runs). A job's result is discarded; its
// failure goes to `failureLog` with the text "scheduleNext(): " and the
// error's description. The FIFO task queues of the modules are this queue
// with their module's logger.
template <typename T> class BoundedFIFOQueue : public std::enable_shared_from_this<BoundedFIFOQueue<T>> {
public:
    using Task = std::shared_ptr<DeferredTask<T>>;
    using FailureLog = std::function<void(const std::string& line)>;

    BoundedFIFOQueue(long maxSize, Platform::DispatchQueue runner, FailureLog failureLog)
        : maxSize_(maxSize), runner_(std::move(runner)), failureLog_(std::move(failureLog)) {}

    long maxSize() const {
        std::lock_guard lock(mutex_);
        return maxSize_;
    }
    void setMaxSize(long value) {
        std::lock_guard lock(mutex_);
        maxSize_ = value;
    }

    // The oldest job evicted to make room, if any.
    Task enqueue(Task job) {
        Task evicted;
        bool idle;
        {
            std::lock_guard lock(mutex_);
            // ">=" so that a limit lowered while jobs wait still holds; a limit
            // of 0 or less leaves the queue unbounded.
            while (maxSize_ > 0 && long(queue_.size()) >= maxSize_) {
                auto oldest = queue_.front();
                queue_.pop_front();
                oldest->cancel();
                if (!evicted)
                    evicted = oldest;
            }
            queue_.push_back(std::move(job));
            idle = !currentActiveTask_;
        }
        if (idle)
            scheduleNext();
        return evicted;
    }
    Task enqueue(typename DeferredTask<T>::Handler handler) {
        return enqueue(std::make_shared<DeferredTask<T>>(std::move(handler)));
    }

    bool isIdle() const {
        std::lock_guard lock(mutex_);
        return !currentActiveTask_ && queue_.empty();
    }
    std::size_t pendingCount() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    void scheduleNext() {
        Task next;
        {
            std::lock_guard lock(mutex_);
            if (currentActiveTask_ || queue_.empty())
                return;
            next = queue_.front();
            queue_.pop_front();
            currentActiveTask_ = next;
        }
        auto self = this->shared_from_this();
        runner_.async([self, next] {
            try {
                if (!next->isCancelled())
                    (void)next->run();
            } catch (const std::exception& e) {
                self->failureLog_(std::string("scheduleNext(): ") + e.what());
            } catch (...) {
                self->failureLog_("scheduleNext(): unknown error");
            }
            {
                std::lock_guard lock(self->mutex_);
                self->currentActiveTask_.reset();
            }
            self->scheduleNext();
        });
    }

    mutable std::mutex mutex_;
    std::deque<Task> queue_;
    Task currentActiveTask_;
    long maxSize_;
    Platform::DispatchQueue runner_;
    FailureLog failureLog_;
};

} // namespace Core
