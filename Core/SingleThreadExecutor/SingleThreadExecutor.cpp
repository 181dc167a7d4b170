/*
 * Passes one block at a time from a calling thread to the worker through the nextBlock_ slot.
 * Three semaphores drive the handover: threadAvailability_ admits one caller, nextBlockPending_
 * wakes the worker and nextBlockDone_ releases the caller. The slot and stopping_ have no lock of
 * their own; the order of these signals protects them.
 */
#include "Core/SingleThreadExecutor/SingleThreadExecutor.h"

#include <pthread.h>

#include <chrono>

#include "Core/StructuredConcurrency/FatalError.h"

namespace Core {

SingleThreadExecutor::SingleThreadExecutor(std::string name) : name_(std::move(name)) {
    try {
        thread_ = std::thread([this] { loop(); });
    } catch (...) {
        fatalError("SingleThreadExecutor could not create its thread");
    }
    // The kernel keeps at most 15 bytes of a thread's name.
    pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
}

SingleThreadExecutor::~SingleThreadExecutor() {
    // Lets a running execute() finish first, so the wake-up below cannot be mistaken for its
    // block.
    waitForever(threadAvailability_);
    stopping_ = true;
    nextBlockPending_.signal();
    thread_.join();
}

void SingleThreadExecutor::waitForever(const Platform::DispatchSemaphore& semaphore) {
    while (semaphore.wait(std::chrono::hours(24)) != Platform::DispatchTimeoutResult::success) {
    }
}

void SingleThreadExecutor::loop() {
    while (true) {
        waitForever(nextBlockPending_);
        if (stopping_)
            return;
        if (!nextBlock_)
            fatalError("SingleThreadExecutor woke without a block");
        try {
            (*nextBlock_)();
        } catch (...) {
            // The block's failure is its own business.
        }
        nextBlockDone_.signal();
    }
}

void SingleThreadExecutor::execute(const std::function<void()>& block) {
    waitForever(threadAvailability_);
    nextBlock_ = block;
    nextBlockPending_.signal();
    waitForever(nextBlockDone_);
    // The slot must be emptied before the next caller is admitted, or its block could be wiped.
    nextBlock_.reset();
    threadAvailability_.signal();
}

} // namespace Core
