#pragma once

// What the relink asks of the real-time monitors and of the search cache,
// answered by the services that own them. Either service may be absent:
// then nothing is stopped and nothing rewritten.

#include <memory>
#include <string>
#include <vector>

#include "SourceIngestion/SourceRelink/CommandHandlers/RelinkSourceCommandHandler.h"

namespace SourceIngestion {

class DirectSourceCacheService;
class SourceRealTimeSyncService;

class RealTimeSourceMonitoring final : public SourceMonitoring {
public:
    explicit RealTimeSourceMonitoring(std::shared_ptr<SourceRealTimeSyncService> service);
    // Disconnects the watched sources among them and answers those.
    std::vector<Persistence::Source> stopMonitor(const std::vector<Persistence::Source>& sources) override;
    // Connects them again where their state allows.
    void startMonitor(const std::vector<Persistence::Source>& sources) override;

private:
    std::shared_ptr<SourceRealTimeSyncService> service_;
};

class SearchCachePathUpdating final : public SourcePathCacheUpdating {
public:
    explicit SearchCachePathUpdating(std::shared_ptr<DirectSourceCacheService> cache);
    void updateCache(const std::string& previousSourceUrl, const Persistence::Source& from) override;

private:
    std::shared_ptr<DirectSourceCacheService> cache_;
};

} // namespace SourceIngestion
