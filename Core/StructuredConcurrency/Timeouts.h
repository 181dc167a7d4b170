#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <source_location>
#include <type_traits>
#include <vector>

#include "Core/StructuredConcurrency/AsyncObject.h"
#include "Core/StructuredConcurrency/FatalError.h"
#include "Core/StructuredConcurrency/TaskGroup.h"
#include "Core/StructuredConcurrency/TimeoutErrors.h"
#include "Platform/Dispatch/Clock.h"

namespace Core {

namespace detail {

template <typename R> using Boxed = std::conditional_t<std::is_void_v<R>, Void, R>;

// Races `operation` (run as a child with its own token) against a wake-up of
// `clock` at `deadline` that fails with `timeoutError`. The first completion
// decides; the loser is cancelled and the call returns only after the
// operation's child has ended.
template <typename R, typename F>
R race(F& operation, Platform::Clock& clock, Platform::Clock::TimePoint deadline,
       std::exception_ptr timeoutError, const Platform::CancellationToken& token) {
    using B = Boxed<R>;
    TaskGroup<B> group(1, token);
    group.addTask([&operation](const Platform::CancellationToken& child) -> B {
        if constexpr (std::is_void_v<R>) {
            operation(child);
            return Void{};
        } else {
            return operation(child);
        }
    });
    auto complete = group.completer();
    const auto wakeUp = clock.wakeAt(
        deadline, [complete, timeoutError] { complete(Platform::Result<B>::failure(timeoutError)); });
    // The caller's cancellation ends the timer child at once.
    const auto registration = token.onCancel([complete] {
        complete(Platform::Result<B>::failure(std::make_exception_ptr(Platform::CancellationError())));
    });
    auto first = group.next();
    clock.cancelWakeUp(wakeUp);
    token.removeCallback(registration);
    group.cancelAll();
    group.waitForAll();
    if (!first)
        throw Platform::CancellationError();
    if constexpr (std::is_void_v<R>) {
        first->get();
    } else {
        return std::move(first->get());
    }
}

inline std::shared_ptr<Platform::Clock> clockOrStandard(std::shared_ptr<Platform::Clock> clock) {
    return clock ? std::move(clock) : Platform::Clock::standard();
}

} // namespace detail

// Runs `operation(token)` under a limit of `nanoseconds`; throws
// DurationTimeoutError (tolerance 1000) when the limit passes first, the
// operation's own error when it fails first.
template <typename F>
auto withTimeout(std::uint64_t nanoseconds, F operation, const Platform::CancellationToken& token = {},
                 std::shared_ptr<Platform::Clock> clock = nullptr)
    -> std::invoke_result_t<F&, const Platform::CancellationToken&> {
    using R = std::invoke_result_t<F&, const Platform::CancellationToken&>;
    if (nanoseconds > std::numeric_limits<std::uint64_t>::max() - 1000)
        fatalError("Timeout limit overflows");
    auto c = detail::clockOrStandard(std::move(clock));
    const auto limit = nanoseconds + 1000;
    // Clamp what the clock can represent; such a limit never passes in practice.
    const auto maxSpan = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 4);
    const auto deadline =
        c->now() + Platform::Clock::Duration(static_cast<std::int64_t>(std::min(limit, maxSpan)));
    return detail::race<R>(operation, *c, deadline,
                           std::make_exception_ptr(DurationTimeoutError(nanoseconds, 1000)), token);
}

// The deadline family: throws TimeoutError carrying `deadline` and `tolerance`.
template <typename F>
auto withTimeout(Platform::Clock::TimePoint deadline, std::optional<Platform::Clock::Duration> tolerance,
                 std::shared_ptr<Platform::Clock> clock, F operation,
                 const Platform::CancellationToken& token = {})
    -> std::invoke_result_t<F&, const Platform::CancellationToken&> {
    using R = std::invoke_result_t<F&, const Platform::CancellationToken&>;
    auto c = detail::clockOrStandard(std::move(clock));
    return detail::race<R>(operation, *c, deadline,
                           std::make_exception_ptr(TimeoutError(deadline, tolerance)), token);
}

// Object waits under a limit in nanoseconds.
void waitForNanoseconds(AsyncObject& object, std::uint64_t forNanoseconds,
                        const Platform::CancellationToken& token,
                        std::shared_ptr<Platform::Clock> clock = nullptr,
                        std::source_location where = std::source_location::current());
void waitForAll(const std::vector<std::shared_ptr<AsyncObject>>& objects, std::uint64_t forNanoseconds,
                const Platform::CancellationToken& token = {},
                std::shared_ptr<Platform::Clock> clock = nullptr,
                std::source_location where = std::source_location::current());
void waitForAny(const std::vector<std::shared_ptr<AsyncObject>>& objects, std::int64_t count,
                std::uint64_t forNanoseconds, const Platform::CancellationToken& token = {},
                std::shared_ptr<Platform::Clock> clock = nullptr,
                std::source_location where = std::source_location::current());

// Object waits until a deadline of a clock.
void waitUntil(AsyncObject& object, Platform::Clock::TimePoint until,
               std::optional<Platform::Clock::Duration> tolerance, std::shared_ptr<Platform::Clock> clock,
               const Platform::CancellationToken& token = {},
               std::source_location where = std::source_location::current());
void waitForAll(const std::vector<std::shared_ptr<AsyncObject>>& objects, Platform::Clock::TimePoint until,
                std::optional<Platform::Clock::Duration> tolerance, std::shared_ptr<Platform::Clock> clock,
                const Platform::CancellationToken& token = {},
                std::source_location where = std::source_location::current());
void waitForAny(const std::vector<std::shared_ptr<AsyncObject>>& objects, std::int64_t count,
                Platform::Clock::TimePoint until, std::optional<Platform::Clock::Duration> tolerance,
                std::shared_ptr<Platform::Clock> clock, const Platform::CancellationToken& token = {},
                std::source_location where = std::source_location::current());

} // namespace Core
