#pragma once

// The search cache as ingestion drives it: rewritten for a batch of masters
// before the batch is announced, and for a whole source when it is closed.
// Neither call reports a failure.

#include <string>

namespace SourceIngestion {

struct BatchCatalogMasterProcessingSucceededEvent;
struct FileSystemFoldersBatchUpdateEvent;
struct VersionsThumbnailsComputedSuccessEvent;

class DirectSourceCacheService {
public:
    virtual ~DirectSourceCacheService() = default;
    virtual void updateCache(const BatchCatalogMasterProcessingSucceededEvent& from) = 0;
    virtual void updateCache(const std::string& forSourceUuid, const std::string& eventName) = 0;
    // The rows of the listed folders; nothing by default.
    virtual void updateCache(const FileSystemFoldersBatchUpdateEvent& /*from*/) {}
    // The thumbnail statuses of one master's versions; nothing by default.
    virtual void updateCache(const VersionsThumbnailsComputedSuccessEvent& /*from*/) {}
};

} // namespace SourceIngestion
