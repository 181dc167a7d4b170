#pragma once

// The first ingestion of a catalog, run by a worker for one queued
// ProcessCatalogCommand: the catalog is checked idle, the source with its
// volumes, folders and structures is created, its integrity snapshot saved,
// older folder sources inside the new folder are removed, the masters are
// queued in batches, and the end of the ingestion is queued behind them.
//
// Nothing the user has is removed before the new source is safely created:
// the contained sources go only once the source, its structures and its
// snapshot exist. Once the source exists the end of the ingestion is always
// queued, also after a failure, so the source never stays `processing` and
// its reader and cache are released by the end handler. Never throws.

#include <memory>
#include <string>
#include <vector>

#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogSchedulingEvents.h"
#include "SourceIngestion/CatalogProcessing/Domain/IngestionEndMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceCreationMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceStructuresMessages.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ScheduleListOfCatalogMastersSaga.h"

namespace Platform {
class Logger;
}
namespace Persistence {
class SourceConfigurationRepository;
class SourceConfigurationService;
} // namespace Persistence
namespace Shared {
class CommandHandlerFactory;
class CommandScheduler;
class SourceConfigPayload;
} // namespace Shared

namespace SourceIngestion {

class CatalogReaderCache;
class SourceMaintenanceService;
class SourceService;

// What the saga runs, one call per step; the application's form runs the
// handlers made by the command handler factory in the caller's thread.
class CatalogIngestionSteps {
public:
    using CreateSourceResult = Shared::CommandHandlerResult<SourceCreationSucceededEvent, SourceCreationFailedEvent>;
    using StructuresResult =
        Shared::CommandHandlerResult<CreateSourceStructuresCommand::Success, CreateSourceStructuresCommand::Failure>;
    using ListingResult = ScheduleListOfCatalogMastersSaga::Result;

    virtual ~CatalogIngestionSteps() = default;
    // Throws sourceIsBusy when another session holds the catalog.
    virtual void ensureSourceIsIdle(const Persistence::Source& source, const std::string& excludingSession) = 0;
    // Result ignored: an unknown source is no obstacle.
    virtual void cleanupSource(const std::string& sourceUuid, bool shouldRemoveCloudResources) = 0;
    virtual std::vector<Persistence::Source> containedSources(const Persistence::Source& of) = 0;
    virtual void releaseCatalogReader(const std::string& at) = 0;
    // The reader and the processing cache of a source that was not created.
    virtual void releaseResources(const Persistence::Source& source) = 0;
    virtual void setPendingPayload(const Shared::SourceConfigPayload& payload, const std::string& sourceUuid) = 0;
    virtual void savePayload(const Shared::SourceConfigPayload& payload, const std::string& sourceUuid) = 0;
    virtual void invalidatePayload(const std::string& sourceUuid) = 0;
    virtual CreateSourceResult createSource(const CreateSourceCommand& command) = 0;
    virtual StructuresResult createStructures(const CreateSourceStructuresCommand& command) = 0;
    virtual void saveIntegritySnapshot(const Persistence::Source& source) = 0;
    virtual ListingResult
    scheduleMasters(const ScheduleListOfCatalogMastersCommand& command,
                    const std::weak_ptr<Shared::CommandHandlerProgressDelegate>& progressDelegate) = 0;
    // Waits for every message of the ingestion's group.
    virtual void scheduleEndOfIngestion(const EndOfSourceIngestionCommand& command, const std::string& ingestionUuid) = 0;
};

struct HandlerCatalogIngestionStepsDependencies {
    std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory;
    std::shared_ptr<SourceService> sourceService;
    std::shared_ptr<CatalogReaderCache> catalogReaderCache;
    std::shared_ptr<SourceMaintenanceService> sourceMaintenanceService;
    std::shared_ptr<Persistence::SourceConfigurationRepository> sourceConfigurationRepository;
    std::shared_ptr<Persistence::SourceConfigurationService> sourceConfigurationService;
    std::shared_ptr<Shared::CommandScheduler> commandScheduler;
};

class HandlerCatalogIngestionSteps final : public CatalogIngestionSteps {
public:
    explicit HandlerCatalogIngestionSteps(HandlerCatalogIngestionStepsDependencies dependencies);
    void ensureSourceIsIdle(const Persistence::Source& source, const std::string& excludingSession) override;
    void cleanupSource(const std::string& sourceUuid, bool shouldRemoveCloudResources) override;
    std::vector<Persistence::Source> containedSources(const Persistence::Source& of) override;
    void releaseCatalogReader(const std::string& at) override;
    void releaseResources(const Persistence::Source& source) override;
    void setPendingPayload(const Shared::SourceConfigPayload& payload, const std::string& sourceUuid) override;
    void savePayload(const Shared::SourceConfigPayload& payload, const std::string& sourceUuid) override;
    void invalidatePayload(const std::string& sourceUuid) override;
    CreateSourceResult createSource(const CreateSourceCommand& command) override;
    StructuresResult createStructures(const CreateSourceStructuresCommand& command) override;
    void saveIntegritySnapshot(const Persistence::Source& source) override;
    ListingResult scheduleMasters(const ScheduleListOfCatalogMastersCommand& command,
                                  const std::weak_ptr<Shared::CommandHandlerProgressDelegate>& progressDelegate) override;
    void scheduleEndOfIngestion(const EndOfSourceIngestionCommand& command, const std::string& ingestionUuid) override;

private:
    HandlerCatalogIngestionStepsDependencies d_;
};

class ProcessCatalogSaga final
    : public Shared::SchedulableSaga<ProcessCatalogCommand, CatalogSchedulingSucceededEvent,
                                     CatalogProcessingFailedEvent>,
      public Shared::HasCommandHandlerProgressDelegate {
public:
    ProcessCatalogSaga(std::shared_ptr<CatalogIngestionSteps> steps, std::shared_ptr<Platform::Logger> logger);

    Result execute(const ProcessCatalogCommand& command) override;

private:
    std::shared_ptr<CatalogIngestionSteps> steps_;
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace SourceIngestion
