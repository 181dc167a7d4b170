#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Cancellation.h"

namespace Shared {

namespace detail {
template <typename Result> struct BoundedGroup {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::optional<Result>> finished; // none: the operation threw
    std::exception_ptr error;
    int running = 0;

    void started() {
        std::lock_guard lock(mutex);
        ++running;
    }
    // `r` is none when the operation threw `e`; the first such error is kept.
    void finish(std::optional<Result> r, std::exception_ptr e = nullptr) {
        std::lock_guard lock(mutex);
        --running;
        if (e && !error)
            error = e;
        finished.push_back(std::move(r));
        cv.notify_all();
    }
    // The next result in completion order with the first error so far; none
    // once nothing has finished and nothing is running.
    std::optional<std::pair<std::optional<Result>, std::exception_ptr>> next() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return !finished.empty() || running == 0; });
        if (finished.empty())
            return std::nullopt;
        auto r = std::move(finished.front());
        finished.pop_front();
        return std::make_pair(std::move(r), error);
    }
};

inline std::size_t concurrencyLimit(std::size_t count, int maxConcurrentTasks) {
    return maxConcurrentTasks <= 0
               ? 0
               : std::min<std::size_t>(count, static_cast<std::size_t>(maxConcurrentTasks));
}
} // namespace detail

// Applies operation to every element, at most maxConcurrentTasks at once,
// starting elements in list order; results come in completion order. A
// cancelled token stops it early with what has finished (the running
// operations are awaited, their results dropped).
template <typename Element, typename Result>
std::vector<Result>
boundedConcurrentMap(const std::vector<Element>& elements, int maxConcurrentTasks,
                     const std::function<Result(const Element&)>& operation,
                     const Platform::CancellationToken& token = Platform::CancellationToken()) {
    auto group = std::make_shared<detail::BoundedGroup<Result>>();
    auto queue = Platform::DispatchQueue::global();
    std::size_t next = 0;
    const std::size_t n = elements.size();
    const std::size_t k = detail::concurrencyLimit(n, maxConcurrentTasks);
    auto launch = [&](std::size_t index) {
        group->started();
        queue.async([group, operation, &element = elements[index]] { group->finish(operation(element)); });
    };
    for (; next < k; ++next) {
        launch(next);
        if (token.isCancelled()) {
            ++next;
            break;
        }
    }
    std::vector<Result> output;
    bool stopped = false;
    while (auto finished = group->next()) {
        auto& r = finished->first;
        if (stopped)
            continue; // draining the running ones
        output.push_back(std::move(*r));
        if (token.isCancelled()) {
            stopped = true;
            continue;
        }
        if (next < n)
            launch(next++);
    }
    return output;
}

// As boundedConcurrentMap with an operation that may throw: the first error
// (in completion order) is rethrown once the running operations have ended;
// elements not yet started never start.
template <typename Element, typename Result>
std::vector<Result> boundedConcurrentTryMap(const std::vector<Element>& elements, int maxConcurrentTasks,
                                            const std::function<Result(const Element&)>& operation) {
    auto group = std::make_shared<detail::BoundedGroup<Result>>();
    auto queue = Platform::DispatchQueue::global();
    std::size_t next = 0;
    const std::size_t n = elements.size();
    const std::size_t k = detail::concurrencyLimit(n, maxConcurrentTasks);
    auto launch = [&](std::size_t index) {
        group->started();
        queue.async([group, operation, &element = elements[index]] {
            std::optional<Result> r;
            std::exception_ptr e;
            try {
                r = operation(element);
            } catch (...) {
                e = std::current_exception();
            }
            group->finish(std::move(r), e);
        });
    };
    for (; next < k; ++next)
        launch(next);
    std::vector<Result> output;
    std::exception_ptr failure;
    while (auto finished = group->next()) {
        auto& r = finished->first;
        if (!r && !failure)
            failure = finished->second;
        if (failure)
            continue; // wait for the running ones, start nothing new
        output.push_back(std::move(*r));
        if (next < n)
            launch(next++);
    }
    if (failure)
        std::rethrow_exception(failure);
    return output;
}

} // namespace Shared
