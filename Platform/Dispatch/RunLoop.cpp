/*
 * Forwards run loop calls to the main queue's core, which runs the items on the calling thread.
 * Time limits count on the steady clock, whichever clock the queue has.
 */
#include "Platform/Dispatch/RunLoop.h"

#include <chrono>

#include "Platform/Dispatch/QueueCore.h"

namespace Platform {

RunLoop& RunLoop::main() {
    static RunLoop loop;
    return loop;
}

void RunLoop::run() {
    DispatchQueue::main().core().pump({}, std::nullopt, &stopRequested_);
    // Cleared on the way out, not on entry, so a stop() made before run() ends that run after one
    // drain.
    stopRequested_ = false;
}

bool RunLoop::runUntil(const std::function<bool()>& done, DispatchTimeInterval timeout) {
    return DispatchQueue::main().core().pump(done, std::chrono::steady_clock::now() + timeout, nullptr);
}

void RunLoop::runFor(DispatchTimeInterval duration) {
    DispatchQueue::main().core().pump({}, std::chrono::steady_clock::now() + duration, nullptr);
}

std::size_t RunLoop::drain() {
    return DispatchQueue::main().core().drain();
}

void RunLoop::stop() {
    // Set before waking, because a woken pump rechecks the flag.
    stopRequested_ = true;
    DispatchQueue::main().core().wakePumps();
}

void RunLoop::setWakeUpHandler(std::function<void()> handler) {
    DispatchQueue::main().core().setWakeUpHandler(std::move(handler));
}

bool runMainQueue(const std::function<bool()>& until, DispatchTimeInterval timeout) {
    return RunLoop::main().runUntil(until, timeout);
}

void runMainQueue(DispatchTimeInterval forDuration) {
    RunLoop::main().runFor(forDuration);
}

std::size_t drainMainQueue() {
    return RunLoop::main().drain();
}

} // namespace Platform
