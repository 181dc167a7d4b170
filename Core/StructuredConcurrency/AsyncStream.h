#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Core/StructuredConcurrency/TimeoutErrors.h"
#include "Platform/Foundation/Cancellation.h"

namespace Core {

// A sequence of values with an unbounded buffer, fed from any thread through
// its Continuation and consumed by one consumer with blocking next() calls.
template <typename T> class AsyncStream {
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<T> buffer;
        bool finished = false;
        std::exception_ptr error;
        std::vector<std::function<void()>> onTermination;
    };

public:
    enum class YieldResult { enqueued, terminated };

    // The feeding side; copies feed the same stream.
    class Continuation {
    public:
        YieldResult yield(T value) const {
            {
                std::lock_guard lock(state_->mutex);
                if (state_->finished)
                    return YieldResult::terminated;
                state_->buffer.push_back(std::move(value));
            }
            state_->cv.notify_all();
            return YieldResult::enqueued;
        }
        // Ends the stream after the buffered values; with an error, next() throws it then.
        void finish(std::exception_ptr error = nullptr) const { finishState(state_, error); }
        // Runs once when the stream ends, whether finished here or dropped by its consumer.
        void onTermination(std::function<void()> callback) const {
            bool runNow = false;
            {
                std::lock_guard lock(state_->mutex);
                if (state_->finished)
                    runNow = true;
                else
                    state_->onTermination.push_back(std::move(callback));
            }
            if (runNow && callback)
                callback();
        }
        bool isTerminated() const {
            std::lock_guard lock(state_->mutex);
            return state_->finished;
        }

    private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    // A stream and the continuation that feeds it.
    static std::pair<AsyncStream, Continuation> makeStream() {
        auto state = std::make_shared<State>();
        return {AsyncStream(state), Continuation(state)};
    }
    // Calls `build` with the continuation before returning the stream.
    static AsyncStream make(const std::function<void(Continuation)>& build) {
        auto [stream, continuation] = makeStream();
        build(continuation);
        return std::move(stream);
    }

    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            terminate();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    // Dropping the stream ends it for the producer.
    ~AsyncStream() { terminate(); }

    // The next value; none once the stream has ended (or when `token` is
    // cancelled, which ends the stream). Throws the stream's error after the
    // buffered values.
    std::optional<T> next(const Platform::CancellationToken& token = {}) {
        return nextImpl(std::nullopt, token);
    }
    // Same, throwing DurationTimeoutError when nothing arrives within `timeout`.
    std::optional<T> next(std::chrono::nanoseconds timeout, const Platform::CancellationToken& token = {}) {
        return nextImpl(timeout, token);
    }

    // Ends the stream now; values not yet taken are dropped.
    void terminate() {
        if (!state_)
            return;
        finishState(state_, nullptr);
    }

private:
    explicit AsyncStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

    static void finishState(const std::shared_ptr<State>& state, std::exception_ptr error) {
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard lock(state->mutex);
            if (state->finished)
                return;
            state->finished = true;
            state->error = error;
            callbacks.swap(state->onTermination);
        }
        state->cv.notify_all();
        for (auto& callback : callbacks)
            if (callback)
                callback();
    }

    std::optional<T> nextImpl(std::optional<std::chrono::nanoseconds> timeout,
                              const Platform::CancellationToken& token) {
        if (!state_)
            return std::nullopt;
        auto state = state_;
        const auto registration = token.onCancel([state] {
            std::lock_guard lock(state->mutex);
            state->cv.notify_all();
        });
        struct Unregister {
            const Platform::CancellationToken& token;
            Platform::CancellationToken::Registration id;
            ~Unregister() { token.removeCallback(id); }
        } unregister{token, registration};
        std::unique_lock lock(state->mutex);
        auto ready = [&] { return !state->buffer.empty() || state->finished || token.isCancelled(); };
        if (timeout) {
            if (!state->cv.wait_for(lock, *timeout, ready))
                throw DurationTimeoutError(static_cast<std::uint64_t>(timeout->count()), 0);
        } else {
            state->cv.wait(lock, ready);
        }
        if (token.isCancelled()) {
            // A cancelled consumer ends the stream for good.
            state->buffer.clear();
            lock.unlock();
            finishState(state, nullptr);
            return std::nullopt;
        }
        if (!state->buffer.empty()) {
            T value = std::move(state->buffer.front());
            state->buffer.pop_front();
            return value;
        }
        if (state->error) {
            auto error = state->error;
            state->error = nullptr; // thrown once; later calls give none
            std::rethrow_exception(error);
        }
        return std::nullopt;
    }

    std::shared_ptr<State> state_;
};

} // namespace Core
