#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "Core/StructuredConcurrency/AsyncStream.h"
#include "Core/StructuredConcurrency/FatalError.h"
#include "Core/StructuredConcurrency/TaskGroup.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace Core {

namespace detail {
inline std::int64_t processorCount() {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::thread::hardware_concurrency()));
}
} // namespace detail

// Runs `body(element, token)` for every element with at most `limit` bodies
// in flight, starting elements in collection order. The first failure cancels
// the other bodies and is thrown once all have ended; the caller's
// cancellation is noticed before each new body starts.
template <typename Collection, typename Body>
void concurrentForEach(const Collection& elements, std::int64_t limit, Body body,
                       const Platform::CancellationToken& token = {}) {
    if (limit < 0)
        fatalError("concurrentForEach limit is negative");
    if (limit == 0 || std::empty(elements))
        return;
    TaskGroup<Void> group(static_cast<std::size_t>(limit), token);
    auto it = std::begin(elements);
    const auto end = std::end(elements);
    std::int64_t started = 0;
    auto startNext = [&] {
        token.throwIfCancelled();
        const auto& element = *it;
        ++it;
        group.addTask([&body, &element](const Platform::CancellationToken& child) {
            body(element, child);
            return Void{};
        });
        ++started;
    };
    try {
        while (started < limit && it != end)
            startNext();
        while (auto completion = group.next()) {
            if (!completion->isSuccess())
                std::rethrow_exception(completion->error());
            if (it != end)
                startNext();
        }
    } catch (...) {
        group.cancelAll();
        group.waitForAll();
        throw;
    }
}

// The same with the smaller of the processor count and the element count.
template <typename Collection, typename Body>
void concurrentForEach(const Collection& elements, Body body, const Platform::CancellationToken& token = {}) {
    const auto n = static_cast<std::int64_t>(std::size(elements));
    concurrentForEach(elements, std::min(detail::processorCount(), n), std::move(body), token);
}

// Transforms every element concurrently (at most `limit` at once) on a
// background task; values arrive in order of completion. The task runs to the
// end whether or not anyone consumes the stream.
template <typename T, typename Transform>
auto concurrentMapStream(std::vector<T> elements, std::int64_t limit, Transform transform)
    -> AsyncStream<std::invoke_result_t<Transform&, const T&>> {
    using R = std::invoke_result_t<Transform&, const T&>;
    auto [stream, continuation] = AsyncStream<R>::makeStream();
    Platform::DispatchQueue::global().async(
        [elements = std::move(elements), limit, transform = std::move(transform), continuation]() mutable {
            try {
                concurrentForEach(elements, limit, [&](const T& element, const Platform::CancellationToken&) {
                    continuation.yield(transform(element));
                });
            } catch (...) {
                // A failing transform ends the stream early; the stream has no way to carry the error.
            }
            continuation.finish();
        });
    return std::move(stream);
}

template <typename T, typename Transform>
auto concurrentMapStream(std::vector<T> elements, Transform transform)
    -> AsyncStream<std::invoke_result_t<Transform&, const T&>> {
    const auto n = static_cast<std::int64_t>(elements.size());
    return concurrentMapStream(std::move(elements), std::min(detail::processorCount(), n),
                               std::move(transform));
}

// Every element of the stream in the order received; throws CancellationError
// when `token` is cancelled before the stream ends.
template <typename T>
std::vector<T> collect(AsyncStream<T>& stream, const Platform::CancellationToken& token = {}) {
    std::vector<T> out;
    while (true) {
        auto element = stream.next(token);
        token.throwIfCancelled();
        if (!element)
            return out;
        out.push_back(std::move(*element));
    }
}

} // namespace Core
