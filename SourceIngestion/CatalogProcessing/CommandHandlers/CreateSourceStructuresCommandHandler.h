#pragma once

// The second step of an ingestion: reads the albums, folders, projects,
// faces and keywords of the source's catalog, saves them in place beside the
// nodes already stored for the source (so their links to versions survive),
// builds the node trees and leaves them in the source's cache entry. At the
// same time, on a task of its own that every way out waits for, it refreshes
// the folder rows of a folder catalog and tells the search cache and the bus.

#include <memory>

#include "Shared/CQRS/CommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceStructuresMessages.h"

namespace Platform {
class Logger;
}

namespace SourceIngestion {

class CatalogReader;
class CatalogReaderFactory;
class DirectSourceCacheService;
class FileSystemFolderIngestionService;
class SharedSourceRepository;
class SourceProcessingCache;
class SourceProcessingRepository;
class SourceService;

class CreateSourceStructuresCommandHandler final
    : public Shared::CommandHandler<CreateSourceStructuresCommand, CreateSourceStructuresCommand::Success,
                                    CreateSourceStructuresCommand::Failure> {
public:
    struct Services {
        std::shared_ptr<Platform::Logger> logger;
        std::shared_ptr<CatalogReaderFactory> catalogReaderFactory;
        std::shared_ptr<SharedSourceRepository> sharedSourceRepository;
        std::shared_ptr<SourceService> sourceService;
        std::shared_ptr<SourceProcessingRepository> sourceProcessingRepository;
        std::shared_ptr<SourceProcessingCache> sourceProcessingCache;
        std::shared_ptr<FileSystemFolderIngestionService> fileSystemFolderService;
        std::shared_ptr<DirectSourceCacheService> directCacheService;
    };

    explicit CreateSourceStructuresCommandHandler(Services services);

    // Never throws.
    Result execute(const CreateSourceStructuresCommand& command) override;

private:
    // The folder rows of a folder catalog; answers the ids of folders to delete.
    std::vector<std::int64_t> updateFileSystemFolders(const std::string& sourceUuid, CatalogReader& reader);

    Services services_;
};

} // namespace SourceIngestion
