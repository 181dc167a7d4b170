/*
 * Implements a thread-safe pool that creates its objects once and lends them out. A get takes an
 * idle object or queues a waiter and blocks; a put hands its object straight to the oldest waiter,
 * or stores it when nobody waits. Cancellation and timeouts end a wait through callbacks that mark
 * the waiter as done. One mutex guards the idle objects, the queue, the waiters and the record of
 * lent objects, and one condition variable wakes the blocked callers.
 */
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "Core/TavikCore/TavikCoreModule.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/QuilloError.h"

namespace Core {

class ActorObjectPoolError : public Platform::QuilloError {
public:
    enum class Code { timeout };
    ActorObjectPoolError() : QuilloError("timeout") {}
    Code code() const { return Code::timeout; }
};

namespace PoolDetail {
// Lets objectIdentity recognise shared pointers at compile time.
template <typename T> struct IsShared : std::false_type {};
template <typename U> struct IsShared<std::shared_ptr<U>> : std::true_type {};
} // namespace PoolDetail

// Lends a fixed set of costly objects to callers and takes them back. A caller
// that finds none idle waits (first come, first served) until one is put back.
template <typename T> class ActorObjectPool {
public:
    // Calls the factory once per slot and skips empty results: a capacity of 5 with two failures
    // gives a realCapacity of 3. Capacities below 1 are raised to 1.
    ActorObjectPool(long capacity, const std::function<std::optional<T>()>& factory,
                    std::shared_ptr<Platform::Clock> clock = nullptr)
        : capacity_(capacity > 1 ? capacity : 1),
          clock_(clock ? std::move(clock) : Platform::Clock::standard()) {
        for (long i = 0; i < capacity_; ++i)
            if (auto object = factory())
                pool_.push_back(std::move(*object));
        realCapacity_ = long(pool_.size());
    }

    long capacity() const { return capacity_; }
    long realCapacity() const { return realCapacity_; }
    long available() const {
        std::lock_guard lock(mutex_);
        return long(pool_.size());
    }
    long outstanding() const {
        std::lock_guard lock(mutex_);
        // An object handed straight from put to a waiter never enters pool_, so it goes on
        // counting as outstanding.
        return realCapacity_ - long(pool_.size());
    }
    long waiting() const {
        std::lock_guard lock(mutex_);
        return long(waitQueue_.size());
    }

    // An object, or none when the pool holds none at all; throws CancellationError
    // when the token is cancelled while waiting.
    std::optional<T> get(const Platform::CancellationToken& token = {}) {
        return obtain(token, std::nullopt, true);
    }
    // The same, giving up with ActorObjectPoolError after `timeout` seconds on the pool's clock.
    std::optional<T> get(double timeout, const Platform::CancellationToken& token = {}) {
        // Negative values and values that are not a number become 0. An idle object is still
        // returned then, because obtain looks in the pool before it sets a timeout.
        if (!(timeout > 0))
            timeout = 0;
        return obtain(token, timeout, false);
    }

    // Takes an object back. For pointer types it must be one that is currently lent out; otherwise
    // it is logged and dropped.
    void put(T object) {
        std::unique_lock lock(mutex_);
        if (auto id = objectIdentity(object)) {
            if (!checkedOut_.count(*id)) {
                // Released first so that the logger doesn't run while other callers are blocked on
                // the mutex.
                lock.unlock();
                coreLogger()->logMessage(Platform::LogLevel::error,
                                         "Pool | " + typeName() +
                                             " | Rejected put of a foreign or double-returned object");
                return;
            }
            checkedOut_.erase(*id);
        }
        if (waitQueue_.empty()) {
            // Limits the pool for types without an identity, whose repeated returns can't be
            // detected above.
            if (long(pool_.size()) >= capacity_)
                return;
            pool_.push_back(std::move(object));
            auto size = pool_.size();
            lock.unlock();
            coreLogger()->logMessage(Platform::LogLevel::debug,
                                     "Pool | " + typeName() +
                                         " | Pool size after put : " + std::to_string(size));
            return;
        }
        // Giving the object to the waiter directly, not through pool_, stops a newly arriving
        // caller from taking it first.
        auto waiter = waitQueue_.front();
        waitQueue_.pop_front();
        // The identity was erased above as returned, but the object is lent again at once and must
        // be recorded for its next put.
        if (auto id = objectIdentity(object))
            checkedOut_.insert(*id);
        waiter->object = std::move(object);
        waiter->done = true;
        // All waiters share one condition variable and each checks its own done flag, so waking
        // just one thread could wake the wrong one.
        changed_.notify_all();
    }

    // Does nothing if no queued waiter has this id, for example because it has already been
    // served.
    void cancelWaiter(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        withdraw(id, Outcome::cancelled);
    }

    void printConsumption() const {
        std::lock_guard lock(mutex_);
        std::cout << "Pool | " << typeName() << " | Consumption : " << pool_.size() << "/" << realCapacity_
                  << " (outstanding " << (realCapacity_ - long(pool_.size())) << ", waiting "
                  << waitQueue_.size() << ")" << std::endl;
    }

    // Pointers are identified by their address. Other types give none, which turns off the check
    // for foreign and double returns.
    static std::optional<std::uintptr_t> objectIdentity(const T& object) {
        if constexpr (PoolDetail::IsShared<T>::value)
            return reinterpret_cast<std::uintptr_t>(object.get());
        else if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<std::uintptr_t>(object);
        else
            return std::nullopt;
    }

private:
    // A waiter that is done with outcome `none` has received an object.
    enum class Outcome { none, cancelled, timedOut };
    struct Waiter {
        std::uint64_t id;
        std::optional<T> object;
        bool done = false;
        Outcome outcome = Outcome::none;
    };

    static std::string typeName() { return typeid(T).name(); }

    // Callback for cancellation and timeout. The first party to set done wins, so a late timeout
    // can't undo a delivery. It may run before the waiter is queued; it then finds no entry but
    // still sets done.
    void finish(const std::shared_ptr<Waiter>& waiter, Outcome outcome) {
        std::lock_guard lock(mutex_);
        if (waiter->done)
            return;
        auto it = std::find(waitQueue_.begin(), waitQueue_.end(), waiter);
        if (it != waitQueue_.end())
            waitQueue_.erase(it);
        waiter->outcome = outcome;
        waiter->done = true;
        changed_.notify_all();
    }

    // The caller must hold mutex_.
    void withdraw(std::uint64_t id, Outcome outcome) {
        for (auto it = waitQueue_.begin(); it != waitQueue_.end(); ++it) {
            if ((*it)->id == id) {
                (*it)->outcome = outcome;
                (*it)->done = true;
                waitQueue_.erase(it);
                changed_.notify_all();
                return;
            }
        }
    }

    // Shared path of both get methods: take an idle object, or queue up and block until put,
    // cancellation or timeout marks the waiter as done.
    std::optional<T> obtain(const Platform::CancellationToken& token, std::optional<double> timeout,
                            bool logGet) {
        std::unique_lock lock(mutex_);
        // Without any objects there would be no return to wait for, so the caller gets none
        // instead of blocking.
        if (realCapacity_ == 0)
            return std::nullopt;
        if (!pool_.empty()) {
            // The most recently returned object is lent first.
            T object = std::move(pool_.back());
            pool_.pop_back();
            if (auto id = objectIdentity(object))
                checkedOut_.insert(*id);
            auto left = pool_.size();
            lock.unlock();
            if (logGet)
                coreLogger()->logMessage(Platform::LogLevel::debug,
                                         "Pool | " + typeName() +
                                             " | Pool size after get : " + std::to_string(left));
            return object;
        }
        // Checked only when nothing is idle, so a cancelled token doesn't prevent an immediate
        // get.
        if (token.isCancelled())
            throw Platform::CancellationError();
        auto waiter = std::make_shared<Waiter>();
        waiter->id = nextWaiterID_++;
        // finish locks mutex_, so a callback running on this thread during registration would
        // deadlock if the lock were still held. The callbacks keep a plain pointer to the pool,
        // which must outlive the wait.
        lock.unlock();
        // Both ways out are armed before the waiter becomes visible in the queue.
        auto registration = token.onCancel([this, waiter] { finish(waiter, Outcome::cancelled); });
        std::optional<Platform::Clock::WakeUpId> wake;
        if (timeout) {
            auto deadline = clock_->now() + std::chrono::duration_cast<Platform::Clock::Duration>(
                                                std::chrono::duration<double>(*timeout));
            wake = clock_->wakeAt(deadline, [this, waiter] { finish(waiter, Outcome::timedOut); });
        }
        lock.lock();
        // Cancellation or timeout may already have struck while the lock was released; queueing
        // the waiter then would let a put give an object to a caller that is leaving.
        if (!waiter->done)
            waitQueue_.push_back(waiter);
        changed_.wait(lock, [&] { return waiter->done; });
        // Released before the callbacks are withdrawn, because a finish running on another thread
        // may need the mutex.
        lock.unlock();
        token.removeCallback(registration);
        if (wake)
            clock_->cancelWakeUp(*wake);
        // Can be read without the lock: a waiter that is done is no longer in the queue, and
        // finish leaves it alone.
        if (waiter->outcome == Outcome::cancelled)
            throw Platform::CancellationError();
        if (waiter->outcome == Outcome::timedOut)
            throw ActorObjectPoolError();
        return std::move(waiter->object);
    }

    long capacity_;
    // Set once in the constructor and constant afterwards, so it is read without the lock.
    long realCapacity_ = 0;
    std::shared_ptr<Platform::Clock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> pool_;
    std::deque<std::shared_ptr<Waiter>> waitQueue_;
    std::uint64_t nextWaiterID_ = 0;
    // Addresses of the objects now lent out; stays empty for types without an identity.
    std::set<std::uintptr_t> checkedOut_;
};

} // namespace Core
