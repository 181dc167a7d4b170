/*
 * Splits cancellation into a read-only side, HasCancellation, and a side that can also request it,
 * Cancellable. SimpleCancellable keeps the state in an atomic flag, so threads can set and check
 * it without a lock.
 */
#pragma once

#include <atomic>
#include <memory>

namespace Core {

class HasCancellation {
public:
    virtual ~HasCancellation() = default;
    virtual bool isCancelled() const = 0;
};

class Cancellable : public HasCancellation {
public:
    virtual void cancel() = 0;
};

// A flag shared between the party that cancels and those that check.
class SimpleCancellable : public Cancellable {
public:
    bool isCancelled() const override { return flag_.load(); }
    // Unlike cancel(), this can also clear the flag again.
    virtual void setIsCancelled(bool value) { flag_.store(value); }
    void cancel() override { flag_.store(true); }

private:
    std::atomic<bool> flag_{false};
};

// Holds no state of its own: wrappers given the same inner object are cancelled together.
class CancellableWrapper : public Cancellable {
public:
    explicit CancellableWrapper(std::shared_ptr<Cancellable> inner = std::make_shared<SimpleCancellable>())
        : innerCancellable(std::move(inner)) {}
    bool isCancelled() const override { return innerCancellable->isCancelled(); }
    void cancel() override { innerCancellable->cancel(); }
    std::shared_ptr<Cancellable> innerCancellable;
};

} // namespace Core
