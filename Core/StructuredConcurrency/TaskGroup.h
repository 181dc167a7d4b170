#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/Result.h"

namespace Core {

// A group of child tasks of the calling code, the way structured concurrency
// has them: children run concurrently on the group's own queue, each with a
// token that the parent's cancellation and cancelAll() reach; completions are
// taken in the order they happen; the group waits for every child before it
// goes away, so no child outlives its caller.
template <typename T> class TaskGroup {
public:
    // `width`: the most children running at once (the queue's threads).
    TaskGroup(std::size_t width, Platform::CancellationToken parent)
        : queue_("io.tavik.Core.TaskGroup", Platform::DispatchQueue::Attributes::concurrent, nullptr,
                 std::max<std::size_t>(width, 1)),
          parent_(std::move(parent)), state_(std::make_shared<State>()) {
        auto children = state_->childrenToken;
        parentRegistration_ = parent_.onCancel([children] { children.cancel(); });
    }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup() {
        cancelAll();
        waitForAll();
        parent_.removeCallback(parentRegistration_);
    }

    // Starts a child; its result or exception becomes one completion.
    void addTask(std::function<T(const Platform::CancellationToken&)> body) {
        auto state = state_;
        {
            std::lock_guard lock(state->mutex);
            ++state->running;
        }
        queue_.async([state, body = std::move(body)] {
            std::optional<Platform::Result<T>> result;
            try {
                result.emplace(Platform::Result<T>::success(body(state->childrenToken)));
            } catch (...) {
                result.emplace(Platform::Result<T>::failure(std::current_exception()));
            }
            {
                std::lock_guard lock(state->mutex);
                state->completions.push_back(std::move(*result));
                --state->running;
            }
            state->cv.notify_all();
        });
    }

    // Adds a completion that no child produced (a timer's, for example).
    void complete(Platform::Result<T> result) {
        {
            std::lock_guard lock(state_->mutex);
            state_->completions.push_back(std::move(result));
        }
        state_->cv.notify_all();
    }
    // The same as a function other threads can call while the group lives.
    std::function<void(Platform::Result<T>)> completer() {
        std::weak_ptr<State> weak = state_;
        return [weak](Platform::Result<T> result) {
            if (auto state = weak.lock()) {
                {
                    std::lock_guard lock(state->mutex);
                    state->completions.push_back(std::move(result));
                }
                state->cv.notify_all();
            }
        };
    }

    // The next completion, or none when no child runs and none is pending.
    std::optional<Platform::Result<T>> next() {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return !state_->completions.empty() || state_->running == 0; });
        if (state_->completions.empty())
            return std::nullopt;
        auto result = std::move(state_->completions.front());
        state_->completions.pop_front();
        return result;
    }

    void cancelAll() { state_->childrenToken.cancel(); }
    // Blocks until every child has ended; their pending completions stay.
    void waitForAll() {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return state_->running == 0; });
    }
    // The token the children see.
    const Platform::CancellationToken& childToken() const { return state_->childrenToken; }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Platform::Result<T>> completions;
        std::size_t running = 0;
        Platform::CancellationToken childrenToken;
    };

    Platform::DispatchQueue queue_;
    Platform::CancellationToken parent_;
    Platform::CancellationToken::Registration parentRegistration_ = 0;
    std::shared_ptr<State> state_;
};

// The empty result of children that produce nothing.
struct Void {
    friend bool operator==(Void, Void) { return true; }
};

} // namespace Core
