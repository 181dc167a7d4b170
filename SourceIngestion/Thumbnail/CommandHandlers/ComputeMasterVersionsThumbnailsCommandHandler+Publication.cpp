/*
 * Carries freshly computed thumbnail statuses to those who hold copies of them. One event, built
 * from the aggregate, serves both the search cache and the publisher; the source processing cache
 * is refreshed separately by copying fields into its entries. The aggregate is only read.
 */
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ComputeMasterVersionsThumbnailsCommandHandler.h"

namespace SourceIngestion {

void ComputeMasterVersionsThumbnailsCommandHandler::publishVersionsThumbnailsComputed(
    const MasterVersionsThumbnailsAggregate& aggregate, bool rewriteCache) {
    VersionsThumbnailsComputedSuccessEvent event;
    event.sourceUuid = aggregate.sourceUuid;
    event.masterUuid = aggregate.master.internalUuid;
    // Both lists are filled in step, so index i in versionsUuids and in versionsStatus means the
    // same version.
    for (const auto& [uuid, version] : aggregate.representationsByUuid) {
        event.versionsUuids.push_back(version.internalUuid);
        event.versionsStatus.push_back(version.thumbnailComputationStatus);
    }
    // The search rows first, so listeners of the event read them rewritten.
    if (rewriteCache && d_.directCacheService)
        d_.directCacheService->updateCache(event);
    if (eventPublisherDelegate) {
        try {
            eventPublisherDelegate->publish(event);
        } catch (...) {
            // The statuses are saved; the search cache has them already.
        }
    }
}

void ComputeMasterVersionsThumbnailsCommandHandler::refreshProcessingCache(
    const MasterVersionsThumbnailsAggregate& aggregate) {
    if (!d_.sourceProcessingCache)
        return;
    auto& cache = *d_.sourceProcessingCache;
    const auto& masterUuid = aggregate.master.internalUuid;
    // A master that is not cached has nothing to refresh, and none is added for it.
    auto master = cache.getMasterAggregate(aggregate.sourceUuid, masterUuid);
    if (!master)
        return;
    auto versions = cache.getVersionsAggregates(aggregate.sourceUuid, masterUuid);
    // Just the status and the fingerprint are copied, so other cached fields keep their values.
    // Cached versions unknown to the aggregate stay in the list and are stored back unchanged.
    for (auto& entry : versions) {
        auto found = aggregate.representationsByUuid.find(entry.version.internalUuid);
        if (found == aggregate.representationsByUuid.end())
            continue;
        entry.version.thumbnailComputationStatus = found->second.thumbnailComputationStatus;
        entry.version.thumbnailFingerPrint = found->second.thumbnailFingerPrint;
    }
    if (cache.hasSourceCache(aggregate.sourceUuid))
        cache.storeMasterAggregate(*master, versions);
}

} // namespace SourceIngestion
