#pragma once

// The maintenance of one source as a whole: the folder sources contained in
// another one's folder, the removal of a source (database rows first, then
// its thumbnail, preview and video folders), pruning of orphaned volume
// links, and the release of a cloud account. Stateless; callable from any
// thread.

#include <memory>
#include <vector>

#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/QuilloError.h"

namespace SourceIngestion {

class CatalogReader;
class CatalogReaderFactory;
class CloudSourceService;
class SharedSourceRepository;
class SourceMaintenanceRepository;
class SourceMediaFolders;

class SourceMaintenanceService {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { sourceWithoutId };
        static Errors sourceWithoutId() { return Errors(); }
        Code code() const { return Code::sourceWithoutId; }

    private:
        Errors() : QuilloError("sourceWithoutId") {}
    };

    SourceMaintenanceService(std::shared_ptr<CatalogReaderFactory> catalogReaderFactory,
                             std::shared_ptr<SourceMediaFolders> thumbnailService,
                             std::shared_ptr<CloudSourceService> cloudSourceService,
                             std::shared_ptr<SharedSourceRepository> sharedSourceRepository,
                             std::shared_ptr<SourceMaintenanceRepository> sourceMaintenanceRepository);
    virtual ~SourceMaintenanceService() = default;

    virtual std::vector<Persistence::Source> containedSources(const Persistence::Source& of) const;
    // The rows go in one transaction first; the folders on disk are removed
    // only once it has committed, so a failed removal leaves the thumbnails
    // of a source that is still there.
    virtual void cleanup(const Persistence::Source& source);
    virtual void pruneOrphanedSourceVolumes();
    virtual void removeCloudResources(const Persistence::Source& source, CatalogReader& reader);
    virtual void removeCloudResources(const Persistence::Source& source);

private:
    std::shared_ptr<CatalogReaderFactory> catalogReaderFactory_;
    std::shared_ptr<SourceMediaFolders> thumbnailService_;
    std::shared_ptr<CloudSourceService> cloudSourceService_;
    std::shared_ptr<SharedSourceRepository> sharedSourceRepository_;
    std::shared_ptr<SourceMaintenanceRepository> sourceMaintenanceRepository_;
};

// Finder, GooglePhotos and iMovie sources.
bool isFolderSource(const Persistence::Source& source);

} // namespace SourceIngestion
