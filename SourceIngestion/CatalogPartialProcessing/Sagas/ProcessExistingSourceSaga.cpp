/*
 * Starts a re-processing pass over a source that already has records. The saga resolves which
 * masters are meant, checks that the source is idle, reloads the source and its structures,
 * schedules the masters and queues the command that closes the pass. The steps object does the
 * work through handlers, repository and scheduler; the saga holds the order and the failure
 * handling. The command's ingestionUuid is also the group the closing command waits for. Until
 * that command is queued, a failure makes the saga hand the source back itself.
 */
#include "SourceIngestion/CatalogPartialProcessing/Sagas/ProcessExistingSourceSaga.h"

#include "Core/TimeTracker/TimeTracker.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Log/Logger.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/CQRS/LogCommandHandlerResult.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceStructuresCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"

namespace SourceIngestion {

using Persistence::Source;
using Persistence::SourceType;
using Platform::LogLevel;

namespace {

// Source types whose masters can be picked by path; a by-paths pass over another type fails before
// the source is touched.
bool acceptsPaths(SourceType type) {
    return type == SourceType::Finder || type == SourceType::GooglePhotos || type == SourceType::iMovie;
}

// Formats -1.0 when the tracker has no duration to give.
std::string secondsText(const Core::TimeTracker& tracker) {
    return Core::TimeTracker::formatSeconds(tracker.duration(Platform::Clock::standard()->now()).value_or(-1.0));
}

} // namespace

// MARK: The application's steps

HandlerExistingSourcePassSteps::HandlerExistingSourcePassSteps(HandlerExistingSourcePassStepsDependencies dependencies)
    : d_(std::move(dependencies)) {}

std::vector<std::string> HandlerExistingSourcePassSteps::getMastersUuids(const Source& source,
                                                                         const std::vector<std::string>& paths) {
    return d_.existingSourceRepository->getMastersUuids(source, paths);
}

std::optional<ExistingSourceAggregate>
HandlerExistingSourcePassSteps::getExistingSourceAggregate(const std::string& sourceUuid,
                                                           const std::optional<std::vector<std::string>>& uuids) {
    return d_.existingSourceRepository->getExistingSourceAggregate(sourceUuid, uuids);
}

void HandlerExistingSourcePassSteps::ensureSourceIsIdle(const Source& source, const std::string& excludingSession) {
    d_.sourceService->ensureSourceIsIdle(source, excludingSession);
}

ExistingSourcePassSteps::CreateSourceResult
HandlerExistingSourcePassSteps::createSource(const CreateSourceCommand& command) {
    // A failure comes back inside the result and is not thrown here; the saga has to check
    // isSuccess itself. The same holds for createStructures.
    return d_.commandHandlerFactory->makeHandler<CreateSourceCommandHandler>()->execute(command);
}

ExistingSourcePassSteps::StructuresResult
HandlerExistingSourcePassSteps::createStructures(const CreateSourceStructuresCommand& command) {
    return d_.commandHandlerFactory->makeHandler<CreateSourceStructuresCommandHandler>()->execute(command);
}

ExistingSourcePassSteps::Listing HandlerExistingSourcePassSteps::scheduleMasters(
    const ScheduleListOfCatalogMastersCommand& command,
    const std::weak_ptr<Shared::CommandHandlerProgressDelegate>& progressDelegate) {
    // The saga object is held in a variable because its unread count and filtered ids are read
    // from it after execute returns.
    auto saga = d_.commandHandlerFactory->makeHandler<ScheduleListOfCatalogMastersSaga>();
    saga->progressDelegate = progressDelegate;
    auto result = saga->execute(command);
    return Listing{std::move(result), saga->unreadMastersCount(), saga->filteredCatalogMasterIds()};
}

// With a group, the command waits until that group is done; without one it is queued directly.
void HandlerExistingSourcePassSteps::scheduleEnd(const EndOfImageExistingSourceMediaProcessedCommand& command,
                                                 const std::optional<std::string>& afterGroup) {
    if (afterGroup)
        d_.commandScheduler->scheduleAfterGroup(command, std::nullopt, *afterGroup);
    else
        d_.commandScheduler->schedule(command);
}

void HandlerExistingSourcePassSteps::writeSnapShot(const Source& source) {
    d_.sourceService->saveCatalogIntegrity(source);
}

// Used when a pass fails before its closing command is queued. A metadata-only pass gets its
// status set back to active and its resources released, without onFinishIngestion.
void HandlerExistingSourcePassSteps::handBack(const Source& source, const ProcessingMode& mode) {
    if (!mode.isMetadataOnly()) {
        d_.sourceService->onFinishIngestion(source);
        return;
    }
    // A failed status write must not stop releaseResources below, so it is swallowed.
    try {
        if (d_.writeSourceStatus)
            d_.writeSourceStatus(source.internalUuid(), Persistence::SourceStatus::active);
    } catch (...) {
        // The resources go in any case.
    }
    d_.sourceService->releaseResources(source);
}

// MARK: The saga

ProcessExistingSourceSaga::ProcessExistingSourceSaga(std::shared_ptr<ExistingSourcePassSteps> steps,
                                                     std::shared_ptr<Platform::Logger> logger)
    : steps_(std::move(steps)), logger_(std::move(logger)) {}

ProcessExistingSourceSaga::Result ProcessExistingSourceSaga::execute(const ProcessExistingSourceCommand& command) {
    const std::string& pass = command.ingestionUuid();
    const auto& mode = command.processingMode;
    Core::TimeTracker tracker("ProcessExistingSourceSaga execution", Platform::Clock::standard());
    tracker.start();
    auto debug = [&](const std::string& step) {
        if (logger_)
            logger_->logMessage(LogLevel::debug,
                                "[ProcessExistingSourceSaga execution] " + step + " " + secondsText(tracker));
    };
    // Becomes true only once ensureSourceIsIdle has returned. If that check throws, another
    // session may be using the source, and handing it back would disturb that work.
    bool mayHoldSource = false;
    // Once true, the closing command's handler is the one that hands the source back; doing it
    // here too would hand it back twice.
    bool endQueued = false;
    // Starts as the caller's source so that a failure before creation has something to hand back;
    // creation then replaces it.
    Source stored = command.source;

    Result result = Result::failure(ExistingSourceScheduledFailed(command.source, "", pass));
    try {
        if (auto progress = progressDelegate.lock()) {
            progress->setTotalWorkUnits(100);
            progress->setIndeterminate();
        }
        // Stays empty for a pass over the whole source. A subset brings its own uuids, while paths
        // are looked up among the recorded masters.
        std::optional<std::vector<std::string>> masterUuids;
        if (mode.isBySubset())
            masterUuids = mode.mastersUuids();
        else if (mode.isByPaths()) {
            if (!acceptsPaths(command.source.type))
                throw HandlerError::described("cantIngestByPathSource",
                                              "cantIngestByPathSource(type: " +
                                                  std::to_string(static_cast<int>(command.source.type)) +
                                                  ", url: " + command.source.url + ")");
            masterUuids = steps_->getMastersUuids(command.source, mode.masterFullPaths());
        }

        auto aggregate = steps_->getExistingSourceAggregate(command.source.internalUuid(), masterUuids);
        if (!aggregate)
            throw HandlerError::plain("couldNotReadSource");
        debug("getExistingSourceAggregate");
        if (auto progress = progressDelegate.lock())
            progress->setCompletedUnits(1);

        // Takes the pass's own uuid as the session to leave out, so the pass does not count as its
        // own obstacle.
        steps_->ensureSourceIsIdle(command.source, pass);
        mayHoldSource = true;

        // A subset narrows both the loading and the later listing through external ids. Paths
        // narrow only the loading, and listed stays empty for them.
        LoadOptions loadOptions = LoadOptions::Full();
        std::optional<std::vector<std::string>> listed;
        if (mode.isBySubset()) {
            loadOptions = LoadOptions::WithExternalIds(aggregate->mastersExternalIds);
            listed = aggregate->mastersExternalIds;
        } else if (mode.isByPaths()) {
            loadOptions = LoadOptions::WithPaths(mode.masterFullPaths());
        }
        CreateSourceCommand create(aggregate->source, loadOptions, pass);
        // A metadata-only pass asks creation to keep the reference date.
        create.preservesReferenceDate = mode.isMetadataOnly();
        auto creation = steps_->createSource(create);
        // Failure events are rethrown as exceptions, here and in the two steps below, so that one
        // catch block does the handing back and the reporting.
        if (!creation.isSuccess())
            throw Shared::CommandHandlerErrors::commandHasFailed(
                std::make_shared<SourceCreationFailedEvent>(*creation.failureEvent()));
        stored = creation.successEvent()->source;
        debug("CreateSourceCommandHandler");

        auto structures = steps_->createStructures(
            CreateSourceStructuresCommand(stored.internalUuid(), RecordsUpdateModes<std::string>::all()));
        if (!structures.isSuccess())
            throw Shared::CommandHandlerErrors::commandHasFailed(
                std::make_shared<CreateSourceStructuresCommand::Failure>(*structures.failureEvent()));
        // Not deleted here: the ids travel in the closing command, whose handler removes the
        // folders after the masters and only if it finds no skip reason.
        const auto folderIdsToDelete = structures.successEvent()->folderIdsToDelete;
        debug("CreateSourceStructuresCommandHandler");
        if (auto progress = progressDelegate.lock())
            progress->didProgress(1);

        // The pass uuid is given twice. The listed ids limit the schedule for a subset, and the
        // last argument marks either all masters or none as metadata-only.
        auto listing = steps_->scheduleMasters(
            ScheduleListOfCatalogMastersCommand(stored, listed, mode.kind() == ProcessingMode::Case::SmartIngest, true,
                                                pass, pass,
                                                mode.isMetadataOnly() ? MetadataOnlyMasters::all()
                                                                      : MetadataOnlyMasters::none()),
            progressDelegate);
        if (!listing.result.isSuccess())
            throw Shared::CommandHandlerErrors::commandHasFailed(
                std::make_shared<CatalogListOfMasterScheduledFailedEvent>(*listing.result.failureEvent()));
        const auto scheduled = listing.result.successEvent()->scheduledMastersUuids;
        debug("ProcessListOfCatalogMastersSaga");

        // SmartIngest goes without a uuid list, so the closing handler does not treat it as a
        // subset: if nothing was scheduled while the source still has masters, it skips the
        // deletions.
        EndOfImageExistingSourceMediaProcessedCommand end(
            stored, mode, command.isSynchronizedIngestion, pass,
            mode.kind() == ProcessingMode::Case::SmartIngest ? std::nullopt : masterUuids,
            std::vector<std::string>(scheduled.begin(), scheduled.end()), folderIdsToDelete, pass);
        // Left unset when zero, which the closing handler reads as 0.
        if (listing.unreadMastersCount > 0)
            end.unreadMastersCount = listing.unreadMastersCount;
        if (!listing.filteredCatalogMasterIds.empty())
            end.filteredCatalogMasterIds = listing.filteredCatalogMasterIds;
        // With masters scheduled, the closing command waits for their group. With none there is no
        // group to wait for, so it is queued at once and the source still gets handed back.
        steps_->scheduleEnd(end, scheduled.empty() ? std::nullopt : std::optional<std::string>(pass));
        endQueued = true;

        // Runs after endQueued is set: if the snapshot throws, the caller gets a failure, but the
        // closing command stays queued and will release the source.
        steps_->writeSnapShot(stored);
        debug("writeSnapShot");

        // Carries the source as the caller gave it, not the stored one.
        ExistingSourceScheduledSuccess event(command.source, mode, scheduled, command.isSynchronizedIngestion, pass);
        publish(event);
        tracker.stop();
        tracker.logDuration();
        result = Result::success(std::move(event));
    } catch (...) {
        tracker.stop();
        tracker.logDuration();
        const auto text = errorText(std::current_exception());
        // Hands back only between the idle check and the queueing. An error while doing so is
        // logged and does not replace the original one, whose text was taken beforehand.
        if (mayHoldSource && !endQueued) {
            try {
                steps_->handBack(stored, mode);
            } catch (...) {
                if (logger_)
                    logger_->logMessage(LogLevel::error, "[ProcessExistingSourceSaga] cannot hand back source '" +
                                                             stored.name + "': " +
                                                             errorText(std::current_exception()));
            }
        }
        result = Result::failure(ExistingSourceScheduledFailed(command.source, text, pass));
        try {
            publish(*result.failureEvent());
        } catch (...) {
            // Dropped: the failure is still returned.
        }
    }
    if (logger_)
        Shared::logCommandHandlerResult(*logger_, result, true);
    return result;
}

} // namespace SourceIngestion
