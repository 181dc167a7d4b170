#pragma once

// The first step of every ingestion: settles which stored source the command
// stands for, loads its catalog through its reader (wholly or partly), saves
// the source with its volumes and root folders, tells the search cache and
// the bus which folders were touched, records the ingestion and sets up what
// the later steps read: the source's cache entry and its folder helper.
//
// A failure after the source was saved puts the source's status back to what
// it was (inactive instead of processing), so that the source is never left
// processing by an ingestion that no longer runs.

#include <memory>

#include "Platform/Foundation/Cancellation.h"
#include "Shared/CQRS/CommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceCreationMessages.h"

namespace Platform {
class Logger;
}

namespace SourceIngestion {

class CatalogReader;
class CatalogReaderFactory;
class CloudSourceService;
class DirectSourceCacheService;
class FileSystemFolderIngestionService;
class SharedSourceRepository;
class SourceProcessingCache;
class SourceProcessingRepository;
class SourceService;

class CreateSourceCommandHandler final
    : public Shared::CommandHandler<CreateSourceCommand, SourceCreationSucceededEvent, SourceCreationFailedEvent> {
public:
    struct Services {
        std::shared_ptr<Platform::Logger> logger;
        std::shared_ptr<SourceService> sourceService;
        std::shared_ptr<CloudSourceService> cloudSourceService;
        std::shared_ptr<SharedSourceRepository> sharedSourceRepository;
        std::shared_ptr<SourceProcessingRepository> sourceProcessingRepository;
        std::shared_ptr<CatalogReaderFactory> catalogReaderFactory;
        std::shared_ptr<SourceProcessingCache> sourceProcessingCache;
        std::shared_ptr<FileSystemFolderIngestionService> fileSystemFolderService;
        std::shared_ptr<DirectSourceCacheService> directCacheService;
    };

    // The load of a catalog answered that it did not load.
    static constexpr const char* couldNotInitializeCatalogReader = "couldNotInitializeCatalogReader";

    explicit CreateSourceCommandHandler(Services services);

    // Tested after the load and before the save.
    Platform::CancellationToken cancellation;

    // Never throws.
    Result execute(const CreateSourceCommand& command) override;

private:
    bool load(CatalogReader& reader, const LoadOptions& options);
    void restoreStatusAfterFailure(const Persistence::Source& saved, Persistence::SourceStatus previous);

    Services services_;
};

} // namespace SourceIngestion
