#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <variant>

#include "Core/StructuredConcurrency/FatalError.h"
#include "Core/StructuredConcurrency/TaskGroup.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/UUID.h"

namespace Core {

// The group name that prefixes the waiting utilities' fatal log lines.
inline constexpr const char* structuredConcurrencyGroupName = "StructuredConcurrency";

void logTrackedContinuationCreated(const std::source_location& where);
void logInvalidMoveToResumed();

// A one-shot handle by which a waiting caller is resumed with a value or an error.
template <typename Success> class Continuable {
public:
    using Result = Platform::Result<Success>;
    virtual ~Continuable() = default;
    virtual void resume(Result result) = 0;
    void resumeReturning(Success value) { resume(Result::success(std::move(value))); }
    void resumeThrowing(std::exception_ptr error) { resume(Result::failure(std::move(error))); }
    // Resumes with the cancellation error.
    void cancel() { resumeThrowing(std::make_exception_ptr(Platform::CancellationError())); }
};

// The underlying one-shot continuation: a promise whose caller blocks on its future.
template <typename Success> class PromiseContinuation final : public Continuable<Success> {
public:
    using Result = Platform::Result<Success>;
    PromiseContinuation() : promise_(std::make_shared<std::promise<Result>>()) {}
    void resume(Result result) override { promise_->set_value(std::move(result)); }
    std::future<Result> future() { return promise_->get_future(); }

    // Hands a new continuation to `body` and blocks until it is resumed;
    // returns its value or throws its error.
    static Success with(const std::function<void(std::shared_ptr<PromiseContinuation>)>& body) {
        auto continuation = std::make_shared<PromiseContinuation>();
        auto future = continuation->future();
        body(continuation);
        return future.get().get();
    }

private:
    std::shared_ptr<std::promise<Result>> promise_;
};

// Wraps a continuation that may be attached after a result already arrived:
// an early result is held and delivered on attachment; a second resumption
// stops the process. Touched only on its owner's executor.
template <typename Success> class TrackedContinuation final : public Continuable<Success> {
public:
    using Result = Platform::Result<Success>;
    using Value = std::shared_ptr<Continuable<Success>>;

    struct Context {
        std::optional<Platform::UUID> id;
        std::string file;
        std::string function;
        std::uint64_t line = 0;
    };
    enum class StatusKind { willResume, waiting, resumed };

    TrackedContinuation(Value continuation, std::optional<Platform::UUID> id,
                        std::source_location where = std::source_location::current())
        : value_(std::move(continuation)), context_{id, where.file_name(), where.function_name(),
                                                    where.line()} {
        logTrackedContinuationCreated(where);
    }

    void add(Value continuation) {
        if (value_)
            fatalError("A continuation is attached already");
        value_ = std::move(continuation);
        switch (status_) {
        case StatusKind::willResume:
            status_ = StatusKind::resumed;
            value_->resume(std::move(*pending_));
            pending_.reset();
            break;
        case StatusKind::waiting:
            break;
        case StatusKind::resumed:
            logInvalidMoveToResumed();
            fatalError("Invalid move to resumed state");
        }
    }

    void resume(Result result) override {
        if (value_) {
            status_ = StatusKind::resumed;
            value_->resume(std::move(result));
        } else if (status_ == StatusKind::waiting) {
            status_ = StatusKind::willResume;
            pending_.emplace(std::move(result));
        } else {
            fatalError("Multiple resume invoked");
        }
    }

    StatusKind status() const { return status_; }
    bool isWaiting() const { return status_ == StatusKind::waiting; }
    // The result held while nothing is attached.
    const std::optional<Result>& pendingResult() const { return pending_; }
    const Context& context() const { return context_; }
    bool hasContinuation() const { return value_ != nullptr; }

    // Wraps a new continuation at once and hands it to `body`; blocks until resumed.
    static Success with(const std::function<void(std::shared_ptr<TrackedContinuation>)>& body,
                        std::source_location where = std::source_location::current()) {
        return PromiseContinuation<Success>::with([&](std::shared_ptr<PromiseContinuation<Success>> c) {
            body(std::make_shared<TrackedContinuation>(c, std::nullopt, where));
        });
    }

    // The promised form: `operation` gets the tracked continuation and a
    // preparatory step that attaches the real continuation (whoever receives it
    // runs it exactly once). `handler` runs when `token` is cancelled during
    // the wait (at once when it already was).
    static Success withCancellation(
        std::optional<Platform::UUID> id, const Platform::CancellationToken& token,
        const std::function<void(std::shared_ptr<TrackedContinuation>)>& handler,
        const std::function<void(std::shared_ptr<TrackedContinuation>, std::function<void()>)>& operation,
        std::source_location where = std::source_location::current()) {
        auto tracked = std::make_shared<TrackedContinuation>(nullptr, id, where);
        auto underlying = std::make_shared<PromiseContinuation<Success>>();
        auto future = underlying->future();
        const auto registration = token.onCancel([handler, tracked] { handler(tracked); });
        std::function<void()> prepare = [tracked, underlying] { tracked->add(underlying); };
        operation(tracked, std::move(prepare));
        Result result = future.get();
        token.removeCallback(registration);
        return result.get();
    }

private:
    StatusKind status_ = StatusKind::waiting;
    std::optional<Result> pending_;
    Value value_;
    Context context_;
};

// An owner of queued waiters with its own serial executor (the async semaphore).
template <typename Success, typename Key> class ContinuableCollection {
public:
    using Tracked = TrackedContinuation<Success>;
    virtual ~ContinuableCollection() = default;
    // Queue step: runs `prepare` first, then files or resumes the waiter.
    virtual void addContinuation(std::shared_ptr<Tracked> continuation, const Key& key,
                                 const std::source_location& caller,
                                 const std::function<void()>& prepare) = 0;
    // Withdrawal step for a cancelled waiter.
    virtual void removeContinuation(std::shared_ptr<Tracked> continuation, const Key& key) = 0;
    // The executor both steps run on.
    virtual const Platform::DispatchQueue& executor() const = 0;
};

// Keyed promised continuation: suspends the caller, queues its tracked
// continuation on the owner's executor and withdraws it when `token` is
// cancelled. Both steps hold the owner weakly.
template <typename Success, typename Key>
Success withPromisedContinuation(const std::shared_ptr<ContinuableCollection<Success, Key>>& owner,
                                 const Key& key, const Platform::CancellationToken& token,
                                 std::source_location caller = std::source_location::current()) {
    using Tracked = TrackedContinuation<Success>;
    std::weak_ptr<ContinuableCollection<Success, Key>> weak = owner;
    const Platform::DispatchQueue queue = owner->executor();
    return Tracked::withCancellation(
        std::optional<Platform::UUID>(key), token,
        [weak, queue, key](std::shared_ptr<Tracked> tracked) {
            queue.async([weak, key, tracked] {
                if (auto o = weak.lock())
                    o->removeContinuation(tracked, key);
            });
        },
        [weak, queue, key, caller](std::shared_ptr<Tracked> tracked, std::function<void()> prepare) {
            queue.async([weak, key, tracked, caller, prepare] {
                if (auto o = weak.lock())
                    o->addContinuation(tracked, key, caller, prepare);
            });
        });
}

} // namespace Core
