#pragma once

// The work that the per-master saga and its crash recovery run inline for
// one master: each step is a sub-command executed directly, never queued.
// The factory form makes a fresh handler per run from the container.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Shared/CQRS/CommandHandlerResult.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateMasterCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/RefreshVersionMetadataCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceCreationMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceStructuresMessages.h"
#include "SourceIngestion/Thumbnail/ThumbnailComputationScope.h"

namespace SourceIngestion {

// What the thumbnail computation of a master's new versions reports.
struct MasterThumbnailsOutcome {
    std::set<std::string> touchedVersionUuids;
    std::set<std::int64_t> touchedVersionIds;
    std::optional<std::set<std::string>> failedVersionUuids;
};

class MasterProcessingSteps {
public:
    template <typename S, typename F> using Result = Shared::CommandHandlerResult<S, F>;
    virtual ~MasterProcessingSteps() = default;

    virtual Result<MasterMediasDownloadedSucceededEvent, MasterMediasDownloadedFailedEvent>
    downloadMasterMedias(const DownloadMasterMediasCommand& command) = 0;
    virtual Result<MasterCreationSucceededEvent, MasterCreationFailedEvent>
    createMaster(const CreateMasterCommand& command) = 0;
    // Never fails the master: failed versions are reported in the outcome.
    virtual MasterThumbnailsOutcome computeThumbnails(const std::string& sourceUuid, const std::string& sessionUuid,
                                                      const std::string& masterUuid,
                                                      const std::set<std::string>& versionsUuids) = 0;
    virtual Result<StructureOfVersionUpdatedSuccessEvent, StructureOfVersionUpdatedFailedEvent>
    updateVersionsStruct(const UpdateVersionsStructCommand& command) = 0;
    // The creation of a master, `afterCreation` once it succeeded, then the
    // structures of the created versions. Here one step after the other; the
    // registered steps write the master and its structures in one transaction.
    virtual MasterWithStructuresOutcome createMasterWithStructures(const CreateMasterCommand& command,
                                                                   const AfterMasterCreation& afterCreation) {
        MasterWithStructuresOutcome outcome;
        outcome.creation = createMaster(command);
        auto created = outcome.creation->successEvent();
        if (!created)
            return outcome;
        outcome.masterUuid = created->masterUuid;
        afterCreation(*created);
        outcome.structures = updateVersionsStruct(
            UpdateVersionsStructCommand(command.catalogUrl, command.catalogMasterId, command.sourceUuid,
                                        created->masterUuid,
                                        std::vector<std::string>(created->versionsUuids.begin(),
                                                                 created->versionsUuids.end())));
        return outcome;
    }
    virtual Result<VersionMetadataRefreshedEvent, VersionMetadataRefreshFailedEvent>
    refreshVersionMetadata(const RefreshVersionMetadataCommand& command) = 0;
    // The metadata refresh of a stored master, then the structures of its
    // versions. Here one step after the other; the registered steps write
    // both in one transaction.
    virtual MetadataWithStructuresOutcome
    refreshVersionMetadataWithStructures(const RefreshVersionMetadataCommand& command) {
        MetadataWithStructuresOutcome outcome;
        outcome.masterUuid = command.masterUuid;
        outcome.refresh = refreshVersionMetadata(command);
        auto refreshed = outcome.refresh->successEvent();
        if (!refreshed)
            return outcome;
        outcome.structures = updateVersionsStruct(
            UpdateVersionsStructCommand(command.catalogUrl, command.catalogMasterId, command.sourceUuid,
                                        refreshed->masterUuid,
                                        std::vector<std::string>(refreshed->versionsUuids.begin(),
                                                                 refreshed->versionsUuids.end())));
        return outcome;
    }
    virtual Result<SourceCreationSucceededEvent, SourceCreationFailedEvent>
    createSource(const CreateSourceCommand& command) = 0;
    virtual Result<CreateSourceStructuresCommand::Success, CreateSourceStructuresCommand::Failure>
    createSourceStructures(const CreateSourceStructuresCommand& command) = 0;
};

// The steps run by the registered handlers. Where the thumbnail handler
// cannot be made (no thumbnail service in the container), versions get no
// thumbnail and none is reported failed.
template <typename CreateSourceH, typename CreateStructuresH, typename CreateMasterH, typename UpdateStructH,
          typename RefreshH, typename DownloadH, typename ThumbnailsH>
class FactoryMasterProcessingSteps final : public MasterProcessingSteps {
public:
    explicit FactoryMasterProcessingSteps(std::shared_ptr<Shared::CommandHandlerFactory> factory)
        : factory_(std::move(factory)) {}

    Result<MasterMediasDownloadedSucceededEvent, MasterMediasDownloadedFailedEvent>
    downloadMasterMedias(const DownloadMasterMediasCommand& command) override {
        return factory_->makeHandler<DownloadH>()->execute(command);
    }
    Result<MasterCreationSucceededEvent, MasterCreationFailedEvent> createMaster(const CreateMasterCommand& command) override {
        return factory_->makeHandler<CreateMasterH>()->execute(command);
    }
    MasterThumbnailsOutcome computeThumbnails(const std::string& sourceUuid, const std::string& sessionUuid,
                                              const std::string& masterUuid,
                                              const std::set<std::string>& versionsUuids) override {
        std::shared_ptr<ThumbnailsH> handler;
        try {
            handler = factory_->makeHandler<ThumbnailsH>();
        } catch (...) {
            return {};
        }
        if (!handler)
            return {};
        // The per-master saga's scope; the batch's end rewrites the search cache.
        auto result = handler->execute(typename ThumbnailsH::TCommand(
            sourceUuid, masterUuid, versionsUuids, ThumbnailComputationScope(1), sessionUuid, true));
        MasterThumbnailsOutcome outcome;
        if (auto success = result.successEvent()) {
            outcome.touchedVersionUuids = success->thumbnailTouchedVersionUuids;
            outcome.touchedVersionIds = success->thumbnailTouchedVersionIds;
            outcome.failedVersionUuids = success->failedVersionsUuids;
        } else if (auto failure = result.failureEvent()) {
            outcome.failedVersionUuids = failure->versionsUuids;
        }
        return outcome;
    }
    Result<StructureOfVersionUpdatedSuccessEvent, StructureOfVersionUpdatedFailedEvent>
    updateVersionsStruct(const UpdateVersionsStructCommand& command) override {
        return factory_->makeHandler<UpdateStructH>()->execute(command);
    }
    MasterWithStructuresOutcome createMasterWithStructures(const CreateMasterCommand& command,
                                                           const AfterMasterCreation& afterCreation) override {
        auto structures = factory_->makeHandler<UpdateStructH>();
        return factory_->makeHandler<CreateMasterH>()->executeWithStructures(command, *structures, afterCreation);
    }
    Result<VersionMetadataRefreshedEvent, VersionMetadataRefreshFailedEvent>
    refreshVersionMetadata(const RefreshVersionMetadataCommand& command) override {
        return factory_->makeHandler<RefreshH>()->execute(command);
    }
    MetadataWithStructuresOutcome refreshVersionMetadataWithStructures(const RefreshVersionMetadataCommand& command) override {
        auto structures = factory_->makeHandler<UpdateStructH>();
        return factory_->makeHandler<RefreshH>()->executeWithStructures(command, *structures);
    }
    Result<SourceCreationSucceededEvent, SourceCreationFailedEvent> createSource(const CreateSourceCommand& command) override {
        return factory_->makeHandler<CreateSourceH>()->execute(command);
    }
    Result<CreateSourceStructuresCommand::Success, CreateSourceStructuresCommand::Failure>
    createSourceStructures(const CreateSourceStructuresCommand& command) override {
        return factory_->makeHandler<CreateStructuresH>()->execute(command);
    }

private:
    std::shared_ptr<Shared::CommandHandlerFactory> factory_;
};

} // namespace SourceIngestion
