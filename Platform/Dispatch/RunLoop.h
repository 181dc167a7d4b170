#pragma once

// The main queue has no thread of its own: whoever owns the application's
// main thread pumps it. The program calls RunLoop::main().run() (or lets the
// Qt event loop call drainMainQueue() from the wake-up handler); tests pump
// with drainMainQueue() and runMainQueue(until, timeout).

#include <atomic>
#include <functional>

#include "Platform/Dispatch/DispatchQueue.h"

namespace Platform {

class RunLoop {
public:
    // The run loop of DispatchQueue::main().
    static RunLoop& main();

    // Runs main-queue work until stop() is called, waiting for work in between.
    void run();
    // Runs main-queue work until `done()` holds (checked after every item and
    // at least every few milliseconds) or `timeout` of real time has passed.
    // Returns done().
    bool runUntil(const std::function<bool()>& done, DispatchTimeInterval timeout);
    // Runs main-queue work for `duration` of real time.
    void runFor(DispatchTimeInterval duration);
    // Runs the work queued now, and work that it queues, until the queue is
    // empty; returns how many items ran. Never waits for new work.
    std::size_t drain();

    // Makes run() return; callable from any thread.
    void stop();

    // Called on the submitting thread whenever work is queued on the main
    // queue, so a foreign event loop can schedule a drain() on its thread.
    // Pass nullptr to remove it.
    void setWakeUpHandler(std::function<void()> handler);

    // Pumping from inside main-queue work throws DispatchError(deadlock).

private:
    RunLoop() = default;
    std::atomic<bool> stopRequested_{false};
};

// Shorthands for RunLoop::main().
bool runMainQueue(const std::function<bool()>& until, DispatchTimeInterval timeout);
void runMainQueue(DispatchTimeInterval forDuration);
std::size_t drainMainQueue();

} // namespace Platform
