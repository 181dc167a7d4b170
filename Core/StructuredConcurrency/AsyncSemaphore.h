#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "Core/StructuredConcurrency/AsyncObject.h"
#include "Core/StructuredConcurrency/TaskGroup.h"
#include "Core/StructuredConcurrency/TrackedContinuation.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/UUID.h"

namespace Core {

// Counting semaphore whose waiters queue first in, first out; a waiter whose
// token is cancelled leaves the queue and fails with CancellationError. The
// count stays exact in every order of the queue and cancellation steps.
// State lives on its own serial queue. Create with make().
class AsyncSemaphore final : public AsyncObject,
                             public ContinuableCollection<Void, Platform::UUID>,
                             public std::enable_shared_from_this<AsyncSemaphore> {
public:
    using Tracked = TrackedContinuation<Void>;

    // Values at or above INT64_MAX stop the process.
    static std::shared_ptr<AsyncSemaphore> make(std::uint64_t value);

    void signal(std::source_location where = std::source_location::current()) override;
    void wait(const Platform::CancellationToken& token = {},
              std::source_location where = std::source_location::current()) override;

    // Snapshot of the state, read on the semaphore's queue.
    std::int64_t count() const;
    std::uint64_t limit() const { return limit_; }
    std::size_t queuedCount() const;

    // Steps run on the semaphore's queue.
    void addContinuation(std::shared_ptr<Tracked> continuation, const Platform::UUID& key,
                         const std::source_location& caller, const std::function<void()>& prepare) override;
    void removeContinuation(std::shared_ptr<Tracked> continuation, const Platform::UUID& key) override;
    const Platform::DispatchQueue& executor() const override { return queue_; }

    AsyncSemaphore(std::uint64_t value, int); // use make()

private:
    void incrementCount();
    void performSignal();

    Platform::DispatchQueue queue_;
    // Insertion-ordered map of queued waiters, oldest first.
    std::list<std::pair<Platform::UUID, std::shared_ptr<Tracked>>> order_;
    std::unordered_map<Platform::UUID,
                       std::list<std::pair<Platform::UUID, std::shared_ptr<Tracked>>>::iterator>
        index_;
    const std::uint64_t limit_;
    std::int64_t count_;
};

} // namespace Core
