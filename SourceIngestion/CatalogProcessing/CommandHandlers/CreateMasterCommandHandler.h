#pragma once

// Writes one master of a catalog with all its versions in one transaction,
// caches what was written for the rest of the ingestion, stores the
// companion analyses the versions carry and announces the outcome.
//
// One outcome per master: once the success has been published, a failure to
// announce changed render signatures is logged and the success stands.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "Shared/CQRS/CommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceAggregate.h"
#include "SourceIngestion/CatalogProcessing/Domain/VersionAggregate.h"

namespace SourceIngestion {

class CatalogReaderCache;
class MasterBuilding;
class MasterStore;
class SourceProcessingCache;
class ZelmoAnalysisIngestion;
struct SavedMaster;
class UpdateVersionStructureCommandHandler;

// What the creation of a master together with its structures reports.
struct MasterWithStructuresOutcome {
    using Creation = Shared::CommandHandlerResult<MasterCreationSucceededEvent, MasterCreationFailedEvent>;
    using Structures =
        Shared::CommandHandlerResult<StructureOfVersionUpdatedSuccessEvent, StructureOfVersionUpdatedFailedEvent>;
    // None when the structures failed before anything was written.
    std::optional<Creation> creation;
    // None when the creation failed.
    std::optional<Structures> structures;
    // The uuid of the master as built; none when it could not be built.
    std::optional<std::string> masterUuid;
};

// Runs between the announced creation of the master and the announcement of its structures.
using AfterMasterCreation = std::function<void(const MasterCreationSucceededEvent& created)>;

class CreateMasterCommandHandler final
    : public Shared::CommandHandler<CreateMasterCommand, MasterCreationSucceededEvent, MasterCreationFailedEvent> {
public:
    struct Services {
        std::shared_ptr<CatalogReaderCache> catalogReaderCache;
        std::shared_ptr<MasterStore> masterRepository;
        std::shared_ptr<MasterBuilding> masterService;
        std::shared_ptr<SourceProcessingCache> sourceProcessingCache;
        std::shared_ptr<ZelmoAnalysisIngestion> zelmoAnalysisIngestion;
    };

    explicit CreateMasterCommandHandler(Services services) : services_(std::move(services)) {}

    // Never throws.
    Result execute(const CreateMasterCommand& command) override;

    // The master, its versions and the structures `structures` computes for
    // them, in one write transaction: a failure of either leaves nothing of
    // the master written and is the only outcome announced. On success the
    // creation is announced, then `afterCreation` runs, then the structures
    // are announced. Throws only what announcing a structure failure throws.
    MasterWithStructuresOutcome executeWithStructures(const CreateMasterCommand& command,
                                                      UpdateVersionStructureCommandHandler& structures,
                                                      const AfterMasterCreation& afterCreation);

    // The steps of execute, for a caller that writes the master together
    // with more of its rows.
    struct Prepared {
        SourceAggregate sourceAggregate;
        CatalogKit::MasterMediaDefinitionPtr master;
        std::vector<std::shared_ptr<const CatalogKit::VersionMediaDefinition>> versions;
        MasterAggregate masterAggregate;
        std::vector<VersionAggregate> versionsAggregates;
    };
    // Builds the master and its versions from the catalog; writes nothing. Throws.
    Prepared prepare(const CreateMasterCommand& command);
    // After the write: caches what was written, stores the analyses and
    // publishes the outcome. Never throws.
    Result finish(const CreateMasterCommand& command, const Prepared& prepared, SavedMaster saved);
    // Publishes the failure `error` of the command. Never throws.
    Result fail(const CreateMasterCommand& command, const std::exception_ptr& error);

private:
    Services services_;
};

} // namespace SourceIngestion
