#pragma once

#include <memory>

#include "Core/FIFOQueue/BoundedFIFOQueue.h"
#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {

// Runs jobs one at a time in enqueue order; at the pending limit the oldest
// waiting job is evicted. Jobs run on the global queue; failures go to the
// core logger.
template <typename T> class FIFOTaskQueue : public BoundedFIFOQueue<T> {
public:
    explicit FIFOTaskQueue(long maxSize, Platform::DispatchQueue runner = Platform::DispatchQueue::global())
        : BoundedFIFOQueue<T>(maxSize, std::move(runner), [](const std::string& line) {
              coreLogger()->logMessage(Platform::LogLevel::error, line);
          }) {}
    static std::shared_ptr<FIFOTaskQueue>
    make(long maxSize, Platform::DispatchQueue runner = Platform::DispatchQueue::global()) {
        return std::make_shared<FIFOTaskQueue>(maxSize, std::move(runner));
    }
};

} // namespace Core
