/*
 * Keeps a block, its cancelled mark and its run count behind one mutex shared by the item's
 * copies. perform() runs a copy of the block unlocked, cancel() drops the stored one, and both
 * wake wait().
 */
#include "Platform/Dispatch/DispatchWorkItem.h"

#include <condition_variable>
#include <mutex>

namespace Platform {

struct DispatchWorkItem::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::function<void()> block;
    bool cancelled = false;
    bool performed = false;
    int running = 0;
};

DispatchWorkItem::DispatchWorkItem(std::function<void()> block, DispatchWorkItemFlags flags)
    : state_(std::make_shared<State>()), flags_(flags) {
    state_->block = std::move(block);
}

void DispatchWorkItem::perform() const {
    std::function<void()> block;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled)
            return;
        ++state_->running;
        block = state_->block;
    }
    // The destructor does the counting, so a block that throws still counts as performed and still
    // wakes the waiters.
    struct Finish {
        State& s;
        ~Finish() {
            {
                std::lock_guard lock(s.mutex);
                --s.running;
                s.performed = true;
            }
            s.cv.notify_all();
        }
    } finish{*state_};
    if (block)
        block();
}

void DispatchWorkItem::cancel() const {
    // Declared outside the locked scope so the captures are destroyed after unlocking; their
    // destructors may then use this item without deadlock.
    std::function<void()> released;
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        // Release captured state now; a running copy keeps its own.
        released = std::move(state_->block);
        state_->block = nullptr;
    }
    state_->cv.notify_all();
}

bool DispatchWorkItem::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

DispatchTimeoutResult DispatchWorkItem::wait(DispatchTimeInterval timeout) const {
    std::unique_lock lock(state_->mutex);
    // performed stays set, so a wait after the first run returns at once.
    bool done = state_->cv.wait_for(
        lock, timeout, [&] { return state_->performed || (state_->cancelled && state_->running == 0); });
    return done ? DispatchTimeoutResult::success : DispatchTimeoutResult::timedOut;
}

} // namespace Platform
