#pragma once

// One semaphore of value 1 per source, so that the master commands of one
// source obtain (or rebuild) its catalog reader one at a time. One shared
// instance per process; entries are never removed. Callable from any thread.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Foundation/Cancellation.h"

namespace Core {
class AsyncSemaphore;
}

namespace SourceIngestion {

class WaitingSemaphoresPerSource {
public:
    static WaitingSemaphoresPerSource& shared();

    // Returns once the caller holds the source's place; throws
    // CancellationError when the token is cancelled while waiting.
    void waitFor(const std::string& sourceUuid, const Platform::CancellationToken& token = {});
    // Nothing for a source that never waited.
    void signal(const std::string& sourceUuid);

private:
    std::shared_ptr<Core::AsyncSemaphore> semaphore(const std::string& sourceUuid, bool create);

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Core::AsyncSemaphore>> waitForCatalogReaderPerSourceUuid_;
};

} // namespace SourceIngestion
