#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Cancellation.h"

namespace Shared {

namespace detail {
template <typename Result>
struct BoundedGroup {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::optional<Result>> finished; // none: the operation threw
    std::exception_ptr error;
    int running = 0;
};
} // namespace detail

// Applies operation to every element, at most maxConcurrentTasks at once,
// starting elements in list order; results come in completion order. A
// cancelled token stops it early with what has finished (the running
// operations are awaited, their results dropped).
template <typename Element, typename Result>
std::vector<Result> boundedConcurrentMap(const std::vector<Element>& elements, int maxConcurrentTasks,
                                         const std::function<Result(const Element&)>& operation,
                                         const Platform::CancellationToken& token = Platform::CancellationToken()) {
    auto group = std::make_shared<detail::BoundedGroup<Result>>();
    auto queue = Platform::DispatchQueue::global();
    std::size_t next = 0;
    const std::size_t n = elements.size();
    const std::size_t k = maxConcurrentTasks <= 0 ? 0 : std::min<std::size_t>(n, static_cast<std::size_t>(maxConcurrentTasks));
    auto launch = [&](std::size_t index) {
        {
            std::lock_guard lock(group->mutex);
            ++group->running;
        }
        queue.async([group, operation, &element = elements[index]] {
            auto r = operation(element);
            std::lock_guard lock(group->mutex);
            --group->running;
            group->finished.push_back(std::move(r));
            group->cv.notify_all();
        });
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
    while (true) {
        std::unique_lock lock(group->mutex);
        group->cv.wait(lock, [&] { return !group->finished.empty() || group->running == 0; });
        if (group->finished.empty()) break;
        auto r = std::move(group->finished.front());
        group->finished.pop_front();
        lock.unlock();
        if (stopped) continue; // draining the running ones
        output.push_back(std::move(*r));
        if (token.isCancelled()) {
            stopped = true;
            continue;
        }
        if (next < n) launch(next++);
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
    const std::size_t k = maxConcurrentTasks <= 0 ? 0 : std::min<std::size_t>(n, static_cast<std::size_t>(maxConcurrentTasks));
    auto launch = [&](std::size_t index) {
        {
            std::lock_guard lock(group->mutex);
            ++group->running;
        }
        queue.async([group, operation, &element = elements[index]] {
            std::optional<Result> r;
            std::exception_ptr e;
            try {
                r = operation(element);
            } catch (...) {
                e = std::current_exception();
            }
            std::lock_guard lock(group->mutex);
            --group->running;
            if (e && !group->error) group->error = e;
            group->finished.push_back(std::move(r));
            group->cv.notify_all();
        });
    };
    for (; next < k; ++next) launch(next);
    std::vector<Result> output;
    std::exception_ptr failure;
    while (true) {
        std::unique_lock lock(group->mutex);
        group->cv.wait(lock, [&] { return !group->finished.empty() || group->running == 0; });
        if (group->finished.empty()) break;
        auto r = std::move(group->finished.front());
        group->finished.pop_front();
        if (!r && !failure) failure = group->error;
        lock.unlock();
        if (failure) continue; // wait for the running ones, start nothing new
        output.push_back(std::move(*r));
        if (next < n) launch(next++);
    }
    if (failure) std::rethrow_exception(failure);
    return output;
}

} // namespace Shared
