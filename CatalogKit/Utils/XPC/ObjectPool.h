#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSemaphore.h"

namespace CatalogKit {

// What an object pool needs of its objects.
class ObjectPoolItem {
public:
    virtual ~ObjectPoolItem() = default;
    virtual bool isReusable() const = 0;
    virtual void reset() = 0;
};

// A fixed set of reusable objects. The list is kept on a concurrent queue
// (barrier writes); a counting semaphore says how many are free.
template <typename Item> class ObjectPool {
public:
    struct PoolState {
        enum class Kind { drained, deflated, full, undefined } kind;
        std::size_t count;
        std::string description() const {
            switch (kind) {
            case Kind::drained: return "drained " + std::to_string(count);
            case Kind::deflated: return "deflated " + std::to_string(count);
            case Kind::full: return "full " + std::to_string(count);
            case Kind::undefined: return "undefined";
            }
            return "undefined";
        }
    };
    enum class EnqueueResult { reused, rejected };

    explicit ObjectPool(std::vector<std::shared_ptr<Item>> objects)
        : state_(std::make_shared<State>(std::move(objects))) {}

    std::size_t size() const { return state_->size; }

    // Waits up to `timeout` seconds (for ever without one) for a free object.
    std::shared_ptr<Item> dequeue(std::optional<double> timeout) {
        const auto wait = timeout ? std::chrono::duration_cast<Platform::DispatchTimeInterval>(
                                        std::chrono::duration<double>(*timeout))
                                  : std::chrono::duration_cast<Platform::DispatchTimeInterval>(
                                        std::chrono::hours(24 * 365));
        if (state_->semaphore.wait(wait) != Platform::DispatchTimeoutResult::success)
            return nullptr;
        auto state = state_;
        return state->queue.sync(Platform::DispatchWorkItemFlags::barrier, [state]() -> std::shared_ptr<Item> {
            if (state->objects.empty())
                return nullptr;
            auto object = state->objects.back();
            state->objects.pop_back();
            return object;
        });
    }

    void enqueue(std::shared_ptr<Item> object, bool reset,
                 std::function<void(EnqueueResult)> completion = nullptr) {
        auto state = state_;
        state->queue.async(Platform::DispatchWorkItemFlags::barrier, [state, object, reset, completion] {
            EnqueueResult result = EnqueueResult::rejected;
            if (object && object->isReusable() && state->objects.size() < state->size) {
                if (reset)
                    object->reset();
                state->objects.push_back(object);
                state->semaphore.signal();
                result = EnqueueResult::reused;
            }
            if (completion)
                completion(result);
        });
    }

    void reportState(std::function<void(PoolState)> report) const {
        auto state = state_;
        state->queue.async([state, report] { report(stateOf(*state)); });
    }

private:
    struct State {
        explicit State(std::vector<std::shared_ptr<Item>> list)
            : objects(std::move(list)), size(objects.size()), semaphore(static_cast<long>(objects.size())),
              queue("objectPool.concurrentQueue", Platform::DispatchQueue::Attributes::concurrent) {}
        std::vector<std::shared_ptr<Item>> objects;
        std::size_t size;
        Platform::DispatchSemaphore semaphore;
        Platform::DispatchQueue queue;
    };
    static PoolState stateOf(const State& state) {
        using K = typename PoolState::Kind;
        const auto count = state.objects.size();
        if (count == 0)
            return {K::drained, state.size};
        if (count < state.size)
            return {K::deflated, count};
        if (count == state.size)
            return {K::full, count};
        return {K::undefined, count};
    }
    std::shared_ptr<State> state_;
};

} // namespace CatalogKit
