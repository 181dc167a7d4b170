/*
 * Hands out one semaphore per source uuid, made on the first wait. waitFor takes the source's
 * place and signal gives it back, so a caller must pair the two or later waiters for that source
 * stay blocked.
 */
#include "SourceIngestion/CatalogProcessing/Sagas/WaitingSemaphoresPerSource.h"

#include "Core/StructuredConcurrency/AsyncSemaphore.h"

namespace SourceIngestion {

WaitingSemaphoresPerSource& WaitingSemaphoresPerSource::shared() {
    // Never destroyed: master commands may still be running at exit.
    static auto* instance = new WaitingSemaphoresPerSource();
    return *instance;
}

std::shared_ptr<Core::AsyncSemaphore> WaitingSemaphoresPerSource::semaphore(const std::string& sourceUuid,
                                                                            bool create) {
    // Covers lookup and insertion together, so two threads asking first for the same source get
    // the same semaphore. The lock ends on return, before any waiting; otherwise a waiter would
    // keep signal from getting in.
    std::lock_guard lock(mutex_);
    auto it = waitForCatalogReaderPerSourceUuid_.find(sourceUuid);
    if (it != waitForCatalogReaderPerSourceUuid_.end())
        return it->second;
    if (!create)
        return nullptr;
    auto made = Core::AsyncSemaphore::make(1);
    waitForCatalogReaderPerSourceUuid_.emplace(sourceUuid, made);
    return made;
}

void WaitingSemaphoresPerSource::waitFor(const std::string& sourceUuid, const Platform::CancellationToken& token) {
    semaphore(sourceUuid, true)->wait(token);
}

void WaitingSemaphoresPerSource::signal(const std::string& sourceUuid) {
    if (auto found = semaphore(sourceUuid, false))
        found->signal();
}

} // namespace SourceIngestion
