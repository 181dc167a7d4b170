/*
 * Keeps a subject's subscribers, its optional stored value and its completion behind one mutex.
 * Sending copies or takes the list under the lock and delivers after releasing it, so a subscriber
 * may send, subscribe or cancel from inside receive(). A per-subscriber flag, checked just before
 * delivery, makes up for the list copy being out of date. Objects must be owned by a shared_ptr,
 * since cancelling finds its way back through a weak reference.
 */
#pragma once

// Internal to the reactive layer: the subscriber list behind both subjects.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Reactive/AnyCancellable.h"
#include "Platform/Reactive/Subscriber.h"

namespace Platform::detail {

template <typename T> class SubjectCore : public std::enable_shared_from_this<SubjectCore<T>> {
public:
    SubjectCore() = default;
    explicit SubjectCore(T current) : current_(std::in_place, std::move(current)) {}

    AnyCancellable subscribe(std::shared_ptr<Subscriber<T>> subscriber) {
        auto node = std::make_shared<Node>(std::move(subscriber));
        std::optional<T> current;
        std::optional<Completion> completion;
        {
            std::lock_guard lock(mutex_);
            completion = completion_;
            // Registering and copying the stored value under one lock leaves no gap: a concurrent
            // send() either has already updated the copy or finds the new node in the list.
            if (!completion) {
                node->id = nextId_++;
                nodes_.push_back(node);
                current = current_;
            }
        }
        if (completion) {
            node->subscriber->receive(*completion);
            return AnyCancellable();
        }
        std::weak_ptr<SubjectCore> weak = this->weak_from_this();
        AnyCancellable cancellable([weak, node] {
            node->active = false;
            if (auto core = weak.lock())
                core->remove(node->id);
        });
        // The lock is released by now, so a completion may have switched the node off; the stored
        // value must not follow it.
        if (current && node->active)
            node->subscriber->receive(*current);
        return cancellable;
    }

    void send(const T& value) {
        std::vector<std::shared_ptr<Node>> targets;
        {
            std::lock_guard lock(mutex_);
            if (completion_)
                return;
            // Only the constructor that takes a value fills current_, so a core built without one
            // stays empty and later subscribers get no stored value.
            if (current_)
                current_ = value;
            targets = nodes_;
        }
        for (auto& node : targets)
            if (node->active)
                node->subscriber->receive(value);
    }

    void send(const Completion& completion) {
        std::vector<std::shared_ptr<Node>> targets;
        {
            std::lock_guard lock(mutex_);
            if (completion_)
                return;
            completion_ = completion;
            targets.swap(nodes_);
        }
        // The exchange lets either cancelling or completing switch a node off first, so a
        // cancelled subscriber gets no completion.
        for (auto& node : targets)
            if (node->active.exchange(false))
                node->subscriber->receive(completion);
    }

    // Requires a core constructed with a value, as it dereferences current_ unchecked. The last
    // value stays readable after completion.
    T value() const {
        std::lock_guard lock(mutex_);
        return *current_;
    }

private:
    struct Node {
        explicit Node(std::shared_ptr<Subscriber<T>> s) : subscriber(std::move(s)) {}
        std::shared_ptr<Subscriber<T>> subscriber;
        std::atomic<bool> active{true};
        std::uint64_t id = 0;
    };

    void remove(std::uint64_t id) {
        // Declared before the lock so that it is destroyed after the unlock; if it is the last
        // reference, the subscriber's destructor runs outside the mutex.
        std::shared_ptr<Node> removed;
        std::lock_guard lock(mutex_);
        for (auto it = nodes_.begin(); it != nodes_.end(); ++it)
            if ((*it)->id == id) {
                removed = std::move(*it);
                nodes_.erase(it);
                break;
            }
    }

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Node>> nodes_;
    std::optional<T> current_;
    std::optional<Completion> completion_;
    std::uint64_t nextId_ = 1;
};

} // namespace Platform::detail
