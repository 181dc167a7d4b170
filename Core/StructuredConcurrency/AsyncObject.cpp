/*
 * Builds waits on several objects, and waits with a time limit, from the blocking wait of a single
 * object. The group waits start one TaskGroup child per object and take completions in the order
 * they happen; every child has ended before they return or throw. The timed forms hold no waiting
 * logic of their own: they hand an untimed wait to withTimeout, and that wait listens to the token
 * withTimeout passes in, not to the caller's.
 */
#include "Core/StructuredConcurrency/AsyncObject.h"

#include <limits>

#include "Core/StructuredConcurrency/FatalError.h"
#include "Core/StructuredConcurrency/TaskGroup.h"
#include "Core/StructuredConcurrency/Timeouts.h"

namespace Core {

void waitForSeconds(AsyncObject& object, std::uint64_t forSeconds, const Platform::CancellationToken& token) {
    // Divides the limit instead of testing the product, because an unsigned product would wrap
    // silently into a shorter wait: 18446744073 seconds still fit in 64 bits of nanoseconds,
    // 18446744074 stop the process.
    if (forSeconds > std::numeric_limits<std::uint64_t>::max() / 1000000000ull)
        fatalError("wait(forSeconds:) overflows");
    waitForNanoseconds(object, forSeconds * 1000000000ull, token, nullptr);
}

void waitForAll(const std::vector<std::shared_ptr<AsyncObject>>& objects,
                const Platform::CancellationToken& token, std::source_location where) {
    if (objects.empty())
        return;
    // Each child blocks a thread of the group's queue for its whole wait, so the width equals the
    // object count; with fewer, some waits could not start until others had ended.
    TaskGroup<Void> group(objects.size(), token);
    for (const auto& object : objects)
        group.addTask([object, where](const Platform::CancellationToken& child) {
            object->wait(child, where);
            return Void{};
        });
    std::exception_ptr firstError;
    // A failure does not cancel the other waits: the loop runs until next() gives none, so the
    // first error is kept until the slowest wait has ended.
    while (auto completion = group.next())
        if (!completion->isSuccess() && !firstError)
            firstError = completion->error();
    if (firstError)
        std::rethrow_exception(firstError);
}

void waitForAny(const std::vector<std::shared_ptr<AsyncObject>>& objects, std::int64_t count,
                const Platform::CancellationToken& token, std::source_location where) {
    if (count < 0)
        fatalError("waitForAny count is negative");
    TaskGroup<Void> group(std::max<std::size_t>(objects.size(), 1), token);
    for (const auto& object : objects)
        group.addTask([object, where](const Platform::CancellationToken& child) {
            object->wait(child, where);
            return Void{};
        });
    // With count 5 and three objects, the last two next() calls find no child running and give
    // none at once, so the call returns after three waits. With count 0 the loop is skipped and
    // the waits are cancelled straight away.
    for (std::int64_t taken = 0; taken < count; ++taken) {
        auto completion = group.next();
        if (completion && !completion->isSuccess()) {
            group.cancelAll();
            group.waitForAll();
            std::rethrow_exception(completion->error());
        }
    }
    // Completions beyond `count`, failures included, are never read. The waits still blocked must
    // react to their token, or waitForAll() would not return.
    group.cancelAll();
    group.waitForAll();
}

void waitForNanoseconds(AsyncObject& object, std::uint64_t forNanoseconds,
                        const Platform::CancellationToken& token, std::shared_ptr<Platform::Clock> clock,
                        std::source_location where) {
    withTimeout(
        forNanoseconds, [&](const Platform::CancellationToken& child) { object.wait(child, where); }, token,
        std::move(clock));
}

void waitForAll(const std::vector<std::shared_ptr<AsyncObject>>& objects, std::uint64_t forNanoseconds,
                const Platform::CancellationToken& token, std::shared_ptr<Platform::Clock> clock,
                std::source_location where) {
    // The token as second argument selects the untimed overload, so this is no recursion.
    withTimeout(
        forNanoseconds, [&](const Platform::CancellationToken& child) { waitForAll(objects, child, where); },
        token, std::move(clock));
}

void waitForAny(const std::vector<std::shared_ptr<AsyncObject>>& objects, std::int64_t count,
                std::uint64_t forNanoseconds, const Platform::CancellationToken& token,
                std::shared_ptr<Platform::Clock> clock, std::source_location where) {
    withTimeout(
        forNanoseconds,
        [&](const Platform::CancellationToken& child) { waitForAny(objects, count, child, where); }, token,
        std::move(clock));
}

void waitUntil(AsyncObject& object, Platform::Clock::TimePoint until,
               std::optional<Platform::Clock::Duration> tolerance, std::shared_ptr<Platform::Clock> clock,
               const Platform::CancellationToken& token, std::source_location where) {
    withTimeout(
        until, tolerance, std::move(clock),
        [&](const Platform::CancellationToken& child) { object.wait(child, where); }, token);
}

void waitForAll(const std::vector<std::shared_ptr<AsyncObject>>& objects, Platform::Clock::TimePoint until,
                std::optional<Platform::Clock::Duration> tolerance, std::shared_ptr<Platform::Clock> clock,
                const Platform::CancellationToken& token, std::source_location where) {
    withTimeout(
        until, tolerance, std::move(clock),
        [&](const Platform::CancellationToken& child) { waitForAll(objects, child, where); }, token);
}

void waitForAny(const std::vector<std::shared_ptr<AsyncObject>>& objects, std::int64_t count,
                Platform::Clock::TimePoint until, std::optional<Platform::Clock::Duration> tolerance,
                std::shared_ptr<Platform::Clock> clock, const Platform::CancellationToken& token,
                std::source_location where) {
    withTimeout(
        until, tolerance, std::move(clock),
        [&](const Platform::CancellationToken& child) { waitForAny(objects, count, child, where); }, token);
}

} // namespace Core
