#pragma once

// Recomputes, from the catalog, the structures (nodes, keywords, faces and
// date rows) of every stored version of one master that is not re-created,
// saves them and keeps the per-ingestion cache up to date.
//
// Unlike the other handlers it throws, with the publishing error, when even
// its failure cannot be published.

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "Shared/CQRS/CommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/VersionAggregate.h"
#include "SourceIngestion/CatalogProcessing/SourceStructuresAggregate.h"

namespace SourceIngestion {

class CatalogReader;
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

    // The steps of execute, for a caller that writes the structures together
    // with the master.
    struct Prepared {
        std::shared_ptr<CatalogReader> reader;
        SourceAggregate sourceAggregate;
        SourceStructuresAggregate structures;
        CatalogKit::MasterMediaDefinitionPtr master;
        std::vector<std::shared_ptr<const CatalogKit::VersionMediaDefinition>> versions;
    };
    // What the structures are computed from. The reader lets its copy of the
    // master go; the master's folder may be added. Throws.
    Prepared prepare(const UpdateVersionsStructCommand& command);
    // The structures of the master's `versions` from the catalog; writes nothing. Throws.
    std::vector<StructureOfVersionAggregate> structuresOf(const Prepared& prepared, const std::string& masterUuid,
                                                          const std::vector<VersionAggregate>& versions);
    // After the write: caches the saved structures and publishes the outcome.
    Result finish(const UpdateVersionsStructCommand& command, const std::vector<StructureOfVersionAggregate>& saved);
    // Publishes the failure `error` of the command.
    Result fail(const UpdateVersionsStructCommand& command, const std::exception_ptr& error);

private:
    Result publishOutcome(const UpdateVersionsStructCommand& command, Result result);

    Services services_;
};

} // namespace SourceIngestion
