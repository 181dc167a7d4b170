/*
 * Passes a relink's requests on to the real-time sync service and to the search cache. Monitoring
 * is a pair of calls: stopMonitor disconnects the watched sources and returns them, and that list
 * is what a caller can hand to startMonitor afterwards. With a null service both classes quietly
 * do nothing.
 */
#include "SourceIngestion/SourceRelink/Infrastructure/RelinkCollaborators.h"

#include "Persistence/Models/App/Source/Source.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/CatalogSync/Application/SourceRealTimeSyncService.h"

namespace SourceIngestion {

RealTimeSourceMonitoring::RealTimeSourceMonitoring(std::shared_ptr<SourceRealTimeSyncService> service)
    : service_(std::move(service)) {}

std::vector<Persistence::Source> RealTimeSourceMonitoring::stopMonitor(const std::vector<Persistence::Source>& sources) {
    std::vector<Persistence::Source> watched;
    if (!service_)
        return watched;
    // A source without an id, or one not monitored now, stays out of the list, so handing the list
    // back later does not connect a source that nobody was watching.
    for (const auto& source : sources)
        if (source.id && SourceRealTimeSyncService::isMonitored(source))
            watched.push_back(source);
    if (!watched.empty())
        service_->disconnectSources(watched);
    return watched;
}

void RealTimeSourceMonitoring::startMonitor(const std::vector<Persistence::Source>& sources) {
    if (service_)
        service_->connectSourcesIfPossible(sources);
}

SearchCachePathUpdating::SearchCachePathUpdating(std::shared_ptr<DirectSourceCacheService> cache)
    : cache_(std::move(cache)) {}

void SearchCachePathUpdating::updateCache(const std::string& previousSourceUrl, const Persistence::Source& from) {
    if (cache_)
        cache_->updateCache(previousSourceUrl, from);
}

} // namespace SourceIngestion
