#pragma once

// The search cache as ingestion drives it: rewritten for a batch of masters
// before the batch is announced, and for a whole source when it is closed.
// Neither call reports a failure.

#include <string>

namespace Persistence {
class Source;
}

namespace SourceIngestion {

struct BatchCatalogMasterProcessingSucceededEvent;
struct FileSystemFoldersBatchUpdateEvent;
struct VersionsThumbnailsComputedSuccessEvent;
struct MastersDeletedSuccessEvent;
struct NodesDeletedSuccessEvent;
struct RepresentationsDeletedSuccessEvent;
struct ModifiedNodeSyncedSuccessEvent;

class DirectSourceCacheService {
public:
    virtual ~DirectSourceCacheService() = default;
    virtual void updateCache(const BatchCatalogMasterProcessingSucceededEvent& from) = 0;
    virtual void updateCache(const std::string& forSourceUuid, const std::string& eventName) = 0;
    // The rows of the listed folders; nothing by default.
    virtual void updateCache(const FileSystemFoldersBatchUpdateEvent& /*from*/) {}
    // The thumbnail statuses of one master's versions; nothing by default.
    virtual void updateCache(const VersionsThumbnailsComputedSuccessEvent& /*from*/) {}
    // The rows of what a sync deleted or stored again; nothing by default.
    virtual void updateCache(const MastersDeletedSuccessEvent& /*from*/) {}
    virtual void updateCache(const NodesDeletedSuccessEvent& /*from*/) {}
    virtual void updateCache(const RepresentationsDeletedSuccessEvent& /*from*/) {}
    virtual void updateRepresentationsCollection(const ModifiedNodeSyncedSuccessEvent& /*from*/) {}
    // A relinked source's master paths, from its previous URL to its new one; nothing by default.
    virtual void updateCache(const std::string& /*previousSourceUrl*/, const Persistence::Source& /*from*/) {}
};

} // namespace SourceIngestion
