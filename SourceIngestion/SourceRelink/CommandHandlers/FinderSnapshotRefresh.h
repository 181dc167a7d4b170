#pragma once

// The snapshot of a relinked folder source rebuilt at its new location:
// the new tree is walked before anything is written, entries the old
// snapshot knew are reused with the identities found on disk, and the
// folder rows get the new node identities, all written inside the relink's
// transaction. The folder trees in memory are reloaded once it commits.

#include <memory>

#include "SourceIngestion/SourceRelink/CommandHandlers/RelinkSourceCommandHandler.h"

namespace CatalogKit {
class FinderCatalogIntegrity;
}
namespace Platform {
class Logger;
}

namespace SourceIngestion {

class FileSystemFoldersService;
class FinderCatalogSyncRepository;

class FinderSnapshotRefresh final : public FolderSnapshotRefresh {
public:
    FinderSnapshotRefresh(std::shared_ptr<FinderCatalogSyncRepository> finderIntegrityRepository,
                          std::shared_ptr<FileSystemFoldersService> filesystemFoldersService,
                          std::shared_ptr<Platform::Logger> logger = nullptr);

    Prepared prepare(const std::string& previousSourceUrl, const SourceRelinkAggregate& relinked) override;

    // The new snapshot from a walk of the source's new folder.
    CatalogKit::FinderCatalogIntegrity computeNewFinderIntegrity(const SourceRelinkAggregate& relinkAggregate,
                                                                 const CatalogKit::FinderCatalogIntegrity& old) const;

private:
    std::shared_ptr<FinderCatalogSyncRepository> finderIntegrityRepository_;
    std::shared_ptr<FileSystemFoldersService> filesystemFoldersService_;
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace SourceIngestion
