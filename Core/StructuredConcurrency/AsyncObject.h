#pragma once

#include <cstdint>
#include <memory>
#include <source_location>
#include <vector>

#include "Platform/Foundation/Cancellation.h"

namespace Core {

// Something that can be waited for and signalled. The caller's source
// location is passed along for tracing only.
class AsyncObject {
public:
    virtual ~AsyncObject() = default;
    // Returns at once.
    virtual void signal(std::source_location where = std::source_location::current()) = 0;
    // Blocks until the object lets the caller pass; throws CancellationError
    // when `token` is cancelled first.
    virtual void wait(const Platform::CancellationToken& token = {},
                      std::source_location where = std::source_location::current()) = 0;
};

// Waits with a limit in seconds; throws DurationTimeoutError when it passes first.
void waitForSeconds(AsyncObject& object, std::uint64_t forSeconds,
                    const Platform::CancellationToken& token = {});

// Waits for every object; after all waits ended, throws the first failure (in
// order of completion), if any.
void waitForAll(const std::vector<std::shared_ptr<AsyncObject>>& objects,
                const Platform::CancellationToken& token = {},
                std::source_location where = std::source_location::current());

// Waits until `count` waits have completed, then cancels the others. A failing
// wait ends it at once with its error. A negative count stops the process.
void waitForAny(const std::vector<std::shared_ptr<AsyncObject>>& objects, std::int64_t count,
                const Platform::CancellationToken& token = {},
                std::source_location where = std::source_location::current());

} // namespace Core
