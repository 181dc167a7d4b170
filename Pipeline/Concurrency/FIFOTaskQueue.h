#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include "Pipeline/PipelineModule.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Cancellation.h"

namespace Pipeline {

// Stored work that only starts when its queue gets to it.
template <typename Output>
struct DeferredTask {
    using Handler = std::function<Output(const Platform::CancellationToken&)>;
    Handler handler;
    Platform::CancellationToken token;
    std::shared_ptr<bool> started = std::make_shared<bool>(false);

    explicit DeferredTask(Handler h) : handler(std::move(h)) {}
    Output run() {
        *started = true;
        return handler(token);
    }
    // Asks the work to stop; work that never started never runs.
    void cancel() const { token.cancel(); }
};

// Runs deferred tasks one at a time, in order, with a bounded backlog that
// drops the oldest waiting task when full. Outputs are discarded; failures logged.
template <typename Output>
class FIFOTaskQueue : public std::enable_shared_from_this<FIFOTaskQueue<Output>> {
public:
    static std::shared_ptr<FIFOTaskQueue> make(std::int64_t maxSize) {
        return std::shared_ptr<FIFOTaskQueue>(new FIFOTaskQueue(maxSize));
    }

    // Returns the task dropped to make room, if any.
    std::optional<DeferredTask<Output>> enqueue(DeferredTask<Output> task) {
        std::optional<DeferredTask<Output>> dropped;
        bool idle;
        {
            std::lock_guard lock(mutex_);
            if (maxSize_ >= 1 && static_cast<std::int64_t>(backlog_.size()) >= maxSize_) {
                dropped = backlog_.front();
                backlog_.pop_front();
                dropped->cancel();
            }
            backlog_.push_back(std::move(task));
            idle = !current_;
        }
        if (idle) scheduleNext();
        return dropped;
    }
    std::optional<DeferredTask<Output>> enqueue(typename DeferredTask<Output>::Handler handler) {
        return enqueue(DeferredTask<Output>(std::move(handler)));
    }

    void scheduleNext() {
        std::optional<DeferredTask<Output>> next;
        {
            std::lock_guard lock(mutex_);
            if (current_ || backlog_.empty()) return;
            next = backlog_.front();
            backlog_.pop_front();
            current_ = next;
        }
        auto self = this->shared_from_this();
        worker_.async([self, next]() mutable {
            try {
                if (!next->token.isCancelled()) (void)next->run();
            } catch (const std::exception& e) {
                PipelineModule::logger()->error("scheduleNext() {}", e.what());
            } catch (...) {
                PipelineModule::logger()->error("scheduleNext() unknown error");
            }
            {
                std::lock_guard lock(self->mutex_);
                self->current_.reset();
            }
            self->scheduleNext();
        });
    }

    std::size_t waitingCount() const {
        std::lock_guard lock(mutex_);
        return backlog_.size();
    }

private:
    explicit FIFOTaskQueue(std::int64_t maxSize) : maxSize_(maxSize), worker_("fifo-task-queue") {}
    mutable std::mutex mutex_;
    std::deque<DeferredTask<Output>> backlog_;
    std::optional<DeferredTask<Output>> current_;
    const std::int64_t maxSize_;
    Platform::DispatchQueue worker_;
};

} // namespace Pipeline
