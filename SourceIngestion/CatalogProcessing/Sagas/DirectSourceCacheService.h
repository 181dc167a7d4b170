#pragma once

// The search cache as ingestion drives it: rewritten for a batch of masters
// before the batch is announced, and for a whole source when it is closed.
// Neither call reports a failure.

#include <string>

namespace SourceIngestion {

struct BatchCatalogMasterProcessingSucceededEvent;

class DirectSourceCacheService {
public:
    virtual ~DirectSourceCacheService() = default;
    virtual void updateCache(const BatchCatalogMasterProcessingSucceededEvent& from) = 0;
    virtual void updateCache(const std::string& forSourceUuid, const std::string& eventName) = 0;
};

} // namespace SourceIngestion
