#pragma once

// Starts one re-processing pass of an ingested source: reads what the
// database holds for the masters concerned, runs source creation,
// structures and master scheduling of a full ingestion on the existing
// source (with loading options and flags from the processing mode), queues
// the end of the pass behind its masters, saves the catalog snapshot and
// reports. Never throws.
//
// Once the source is being worked on it is always handed back: when a step
// fails before the end of the pass is queued, the saga hands the source back
// itself (nothing is deleted then), so no source stays `processing` and no
// reader or cache leaks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shared/CQRS/Workflow.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceCreationMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceStructuresMessages.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ScheduleListOfCatalogMastersSaga.h"
#include "SourceIngestion/Shared/Infrastructure/LastMasterEditAggregate.h"

namespace Platform {
class Logger;
}
namespace Shared {
class CommandHandlerFactory;
class CommandScheduler;
} // namespace Shared

namespace SourceIngestion {

class ExistingSourceRepository;
class SourceService;

// What the saga runs, one call per step; the application's form runs the
// handlers made by the command handler factory in the caller's thread.
class ExistingSourcePassSteps {
public:
    using CreateSourceResult = Shared::CommandHandlerResult<SourceCreationSucceededEvent, SourceCreationFailedEvent>;
    using StructuresResult =
        Shared::CommandHandlerResult<CreateSourceStructuresCommand::Success, CreateSourceStructuresCommand::Failure>;
    struct Listing {
        ScheduleListOfCatalogMastersSaga::Result result;
        std::int64_t unreadMastersCount = 0;
        std::vector<std::string> filteredCatalogMasterIds;
    };

    virtual ~ExistingSourcePassSteps() = default;
    virtual std::vector<std::string> getMastersUuids(const Persistence::Source& source,
                                                     const std::vector<std::string>& masterFullPaths) = 0;
    virtual std::optional<ExistingSourceAggregate>
    getExistingSourceAggregate(const std::string& sourceUuid,
                               const std::optional<std::vector<std::string>>& mastersUuids) = 0;
    virtual void ensureSourceIsIdle(const Persistence::Source& source, const std::string& excludingSession) = 0;
    virtual CreateSourceResult createSource(const CreateSourceCommand& command) = 0;
    virtual StructuresResult createStructures(const CreateSourceStructuresCommand& command) = 0;
    virtual Listing scheduleMasters(const ScheduleListOfCatalogMastersCommand& command,
                                    const std::weak_ptr<Shared::CommandHandlerProgressDelegate>& progressDelegate) = 0;
    // Queued after every message of that group when one is given.
    virtual void scheduleEnd(const EndOfImageExistingSourceMediaProcessedCommand& command,
                             const std::optional<std::string>& afterGroup) = 0;
    virtual void writeSnapShot(const Persistence::Source& source) = 0;
    // Closes a pass whose end was never queued: the source's status and its
    // reader, processing cache and folder helper.
    virtual void handBack(const Persistence::Source& source, const ProcessingMode& mode) = 0;
};

struct HandlerExistingSourcePassStepsDependencies {
    std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory;
    std::shared_ptr<Shared::CommandScheduler> commandScheduler;
    std::shared_ptr<SourceService> sourceService;
    std::shared_ptr<ExistingSourceRepository> existingSourceRepository;
    std::function<void(const std::string& sourceUuid, Persistence::SourceStatus status)> writeSourceStatus;
};

class HandlerExistingSourcePassSteps final : public ExistingSourcePassSteps {
public:
    explicit HandlerExistingSourcePassSteps(HandlerExistingSourcePassStepsDependencies dependencies);
    std::vector<std::string> getMastersUuids(const Persistence::Source& source,
                                             const std::vector<std::string>& masterFullPaths) override;
    std::optional<ExistingSourceAggregate>
    getExistingSourceAggregate(const std::string& sourceUuid,
                               const std::optional<std::vector<std::string>>& mastersUuids) override;
    void ensureSourceIsIdle(const Persistence::Source& source, const std::string& excludingSession) override;
    CreateSourceResult createSource(const CreateSourceCommand& command) override;
    StructuresResult createStructures(const CreateSourceStructuresCommand& command) override;
    Listing scheduleMasters(const ScheduleListOfCatalogMastersCommand& command,
                            const std::weak_ptr<Shared::CommandHandlerProgressDelegate>& progressDelegate) override;
    void scheduleEnd(const EndOfImageExistingSourceMediaProcessedCommand& command,
                     const std::optional<std::string>& afterGroup) override;
    void writeSnapShot(const Persistence::Source& source) override;
    void handBack(const Persistence::Source& source, const ProcessingMode& mode) override;

private:
    HandlerExistingSourcePassStepsDependencies d_;
};

class ProcessExistingSourceSaga final
    : public Shared::SchedulableSaga<ProcessExistingSourceCommand, ExistingSourceScheduledSuccess,
                                     ExistingSourceScheduledFailed>,
      public Shared::HasCommandHandlerProgressDelegate {
public:
    ProcessExistingSourceSaga(std::shared_ptr<ExistingSourcePassSteps> steps, std::shared_ptr<Platform::Logger> logger);

    Result execute(const ProcessExistingSourceCommand& command) override;

private:
    std::shared_ptr<ExistingSourcePassSteps> steps_;
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace SourceIngestion
