/*
 * Holds a cancel action in shared state that runs it at most once, on cancel() or when the last
 * copy is destroyed.
 */
#include "Platform/Reactive/AnyCancellable.h"

#include <mutex>

namespace Platform {

struct AnyCancellable::State {
    std::mutex mutex;
    std::function<void()> action;

    void run() {
        std::function<void()> taken;
        {
            std::lock_guard lock(mutex);
            // Taken out under the lock but called after it, so an action that cancels this same
            // handle finds nothing to run instead of deadlocking.
            taken = std::move(action);
            action = nullptr;
        }
        if (taken)
            taken();
    }
    ~State() { run(); }
};

AnyCancellable::AnyCancellable() : state_(std::make_shared<State>()) {}

AnyCancellable::AnyCancellable(std::function<void()> cancel) : state_(std::make_shared<State>()) {
    state_->action = std::move(cancel);
}

void AnyCancellable::cancel() const {
    state_->run();
}

void AnyCancellable::store(std::vector<AnyCancellable>& collection) const {
    collection.push_back(*this);
}

void AnyCancellable::store(std::set<AnyCancellable>& collection) const {
    collection.insert(*this);
}

} // namespace Platform
