#pragma once

#include <cstdint>
#include <memory>

#include "Core/FIFOQueue/BoundedFIFOQueue.h"
#include "Pipeline/PipelineModule.h"

namespace Pipeline {

// Stored work that only starts when its queue gets to it.
template <typename Output> using DeferredTask = Core::DeferredTask<Output>;

// Runs deferred tasks one at a time, in order, on the global queue, with a
// backlog of at most `maxSize` (no limit below 1) that drops the oldest
// waiting task when full. Outputs are discarded; failures go to the pipeline's
// module logger.
template <typename Output> class FIFOTaskQueue : public Core::BoundedFIFOQueue<Output> {
public:
    explicit FIFOTaskQueue(std::int64_t maxSize,
                           Platform::DispatchQueue runner = Platform::DispatchQueue::global())
        : Core::BoundedFIFOQueue<Output>(long(maxSize), std::move(runner), [](const std::string& line) {
              PipelineModule::logger()->error("{}", line);
          }) {}
    static std::shared_ptr<FIFOTaskQueue> make(std::int64_t maxSize) {
        return std::make_shared<FIFOTaskQueue>(maxSize);
    }
};

} // namespace Pipeline
