#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Foundation/Cancellation.h"

namespace Core {

// What a pooled object must offer.
class ObjectPoolItem {
public:
    virtual ~ObjectPoolItem() = default;
    // False for an object that must not be handed out again (a closed connection).
    virtual bool isReusable() const = 0;
    // Back to a clean state; called on give-back with reset requested.
    virtual void reset() = 0;
};

// The pool's state as seen from outside.
struct PoolState {
    enum class Kind { drained, deflated, full, undefined };
    Kind kind = Kind::undefined;
    std::int64_t number = 0; // pool size for drained, objects available otherwise
    std::string text() const {
        switch (kind) {
        case Kind::drained:
            return "drained " + std::to_string(number);
        case Kind::deflated:
            return "deflated " + std::to_string(number);
        case Kind::full:
            return "full " + std::to_string(number);
        case Kind::undefined:
            return "undefined";
        }
        return "undefined";
    }
    friend bool operator==(const PoolState& a, const PoolState& b) {
        return a.kind == b.kind && (a.kind == Kind::undefined || a.number == b.number);
    }
};

enum class ItemState { reused, rejected };

// A fixed set of reusable objects lent out one at a time. The list changes
// only in barrier blocks of its concurrent queue; callers block only on the
// semaphore that counts the available objects.
template <typename T> class ObjectPool : public std::enable_shared_from_this<ObjectPool<T>> {
    static_assert(std::is_base_of_v<ObjectPoolItem, T>, "pooled objects are ObjectPoolItems");

public:
    using Object = std::shared_ptr<T>;

    explicit ObjectPool(std::vector<Object> objects)
        : queue_("objectPool.concurrentQueue", Platform::DispatchQueue::Attributes::concurrent),
          semaphore_(static_cast<long>(objects.size())), size_(static_cast<std::int64_t>(objects.size())) {
        objects_.assign(objects.begin(), objects.end());
        available_ = size_;
    }

    ~ObjectPool() {
        // Leave the semaphore with at least the count it was created with.
        for (std::size_t i = 0; i < objects_.size(); ++i)
            semaphore_.signal();
    }

    // Waits up to `timeout` seconds (without a limit when none; the token still
    // ends the wait) and takes the first object; none on time-out, or when the
    // pool was emptied by dequeueAll()/removeAll() (the permit is used up).
    Object dequeue(std::optional<std::int64_t> timeout, const Platform::CancellationToken& token = {}) {
        if (!waitForPermit(timeout, token))
            return nullptr;
        return queue_.sync(Platform::DispatchWorkItemFlags::barrier, [this]() -> Object {
            if (objects_.empty())
                return nullptr;
            Object first = objects_.front();
            objects_.pop_front();
            available_ = static_cast<std::int64_t>(objects_.size());
            return first;
        });
    }

    // Gives an object back, asynchronously; the completion learns whether it was kept.
    void enqueue(Object object, bool reset, std::function<void(ItemState)> completion = {}) {
        std::weak_ptr<ObjectPool> weak = this->shared_from_this();
        queue_.async(Platform::DispatchWorkItemFlags::barrier, [weak, object, reset, completion] {
            auto self = weak.lock();
            ItemState outcome = ItemState::rejected;
            if (self && object && object->isReusable() &&
                static_cast<std::int64_t>(self->objects_.size()) < self->size_) {
                if (reset)
                    object->reset();
                self->objects_.push_back(object);
                self->available_ = static_cast<std::int64_t>(self->objects_.size());
                self->semaphore_.signal();
                outcome = ItemState::reused;
            }
            if (completion)
                completion(outcome);
        });
    }

    // Computed from an atomic copy of the count, without waiting for the queue.
    PoolState state() const { return stateFor(available_.load()); }

    // Reports the state from a barrier block; not called once the pool is gone.
    void state(std::function<void(PoolState)> completion) {
        std::weak_ptr<ObjectPool> weak = this->shared_from_this();
        queue_.async(Platform::DispatchWorkItemFlags::barrier, [weak, completion] {
            if (auto self = weak.lock())
                completion(self->stateFor(static_cast<std::int64_t>(self->objects_.size())));
        });
    }

    std::vector<Object> dequeueAll(const Platform::CancellationToken& token = {}) {
        if (!waitForPermit(std::nullopt, token))
            return {};
        return queue_.sync(Platform::DispatchWorkItemFlags::barrier, [this] {
            std::vector<Object> copy(objects_.begin(), objects_.end());
            objects_.clear();
            available_ = 0;
            return copy;
        });
    }

    bool removeAll(const Platform::CancellationToken& token = {}) {
        if (!waitForPermit(std::nullopt, token))
            return false;
        queue_.sync(Platform::DispatchWorkItemFlags::barrier, [this] {
            objects_.clear();
            available_ = 0;
        });
        return true;
    }

    std::int64_t size() const { return size_; }

private:
    bool waitForPermit(std::optional<std::int64_t> timeout, const Platform::CancellationToken& token) {
        const auto limit =
            timeout ? std::chrono::nanoseconds(std::chrono::seconds(std::max<std::int64_t>(*timeout, 0)))
                    : std::chrono::nanoseconds(std::chrono::hours(24 * 365 * 100));
        try {
            return semaphore_.wait(limit, token) == Platform::DispatchTimeoutResult::success;
        } catch (const Platform::CancellationError&) {
            return false;
        }
    }

    PoolState stateFor(std::int64_t n) const {
        if (n == 0)
            return {PoolState::Kind::drained, size_};
        if (n == size_)
            return {PoolState::Kind::full, n};
        if (n < size_)
            return {PoolState::Kind::deflated, n};
        return {PoolState::Kind::undefined, 0};
    }

    Platform::DispatchQueue queue_;
    Platform::DispatchSemaphore semaphore_;
    std::deque<Object> objects_;
    std::atomic<std::int64_t> available_{0};
    const std::int64_t size_;
};

} // namespace Core
