#pragma once

// Recomputes, from the catalog, the structures (nodes, keywords, faces and
// date rows) of every stored version of one master that is not re-created,
// saves them and keeps the per-ingestion cache up to date.
//
// Unlike the other handlers it throws, with the publishing error, when even
// its failure cannot be published.

#include <memory>

#include "Shared/CQRS/CommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterMessages.h"

namespace SourceIngestion {

class CatalogReaderCache;
class FileSystemFolderIngestionService;
class MasterStore;
class SourceProcessingCache;
class StructureService;

class UpdateVersionStructureCommandHandler final
    : public Shared::CommandHandler<UpdateVersionsStructCommand, StructureOfVersionUpdatedSuccessEvent,
                                    StructureOfVersionUpdatedFailedEvent> {
public:
    struct Services {
        std::shared_ptr<CatalogReaderCache> catalogReaderCache;
        std::shared_ptr<MasterStore> masterRepository;
        std::shared_ptr<StructureService> structureService;
        std::shared_ptr<SourceProcessingCache> sourceProcessingCache;
        std::shared_ptr<FileSystemFolderIngestionService> fileSystemFolderIngestionService;
    };

    explicit UpdateVersionStructureCommandHandler(Services services) : services_(std::move(services)) {}

    Result execute(const UpdateVersionsStructCommand& command) override;

private:
    Services services_;
};

} // namespace SourceIngestion
