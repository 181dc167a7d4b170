/*
 * Runs the first ingestion of a source as one linear sequence over an abstract set of steps, and
 * supplies the production form of those steps, which forwards each call to a service, a
 * repository, the scheduler or a handler from the factory. Steps report failure either by throwing
 * or through a result object; the saga turns failed results into exceptions, so a single catch
 * block decides the recovery. That decision rests on three local flags recording how far the run
 * got. Both outcomes then meet in one place, where the result is published, logged and returned.
 */
#include "SourceIngestion/CatalogProcessing/Sagas/ProcessCatalogSaga.h"

#include "Persistence/Repositories/SourceConfigurationRepository.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Platform/Log/Logger.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/CQRS/LogCommandHandlerResult.h"
#include "Shared/SourceConfiguration/SourceConfigPayload.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceStructuresCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/Maintenance/Application/SourceMaintenanceService.h"
#include "SourceIngestion/Maintenance/CommandHandlers/CleanupSourceCommandHandler.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"

namespace SourceIngestion {

namespace {

using Persistence::Source;
using Persistence::SourceType;

// Decides whether a cleanup is also asked to remove cloud resources, both for the source's own
// leftovers and for contained sources.
bool isCloud(SourceType type) { return type == SourceType::Instagram || type == SourceType::LightroomCloud; }

// Source types whose configuration payload is primed before the source is created; for other types
// it is only saved afterwards.
bool isFolderLike(SourceType type) {
    return type == SourceType::Finder || type == SourceType::GooglePhotos || type == SourceType::iMovie;
}

} // namespace

// MARK: The application's steps

HandlerCatalogIngestionSteps::HandlerCatalogIngestionSteps(HandlerCatalogIngestionStepsDependencies dependencies)
    : d_(std::move(dependencies)) {}

void HandlerCatalogIngestionSteps::ensureSourceIsIdle(const Source& source, const std::string& excludingSession) {
    d_.sourceService->ensureSourceIsIdle(source, excludingSession);
}

// The handler's result is dropped, so a cleanup that reports failure does not stop the ingestion,
// while an exception thrown by the handler still reaches the caller.
void HandlerCatalogIngestionSteps::cleanupSource(const std::string& sourceUuid, bool shouldRemoveCloudResources) {
    auto handler = d_.commandHandlerFactory->makeHandler<CleanupSourceCommandHandler>();
    handler->execute(CleanupSourceCommand(sourceUuid, shouldRemoveCloudResources));
}

std::vector<Source> HandlerCatalogIngestionSteps::containedSources(const Source& of) {
    return d_.sourceMaintenanceService->containedSources(of);
}

void HandlerCatalogIngestionSteps::releaseCatalogReader(const std::string& at) {
    d_.catalogReaderCache->releaseCatalogReader(at);
}

void HandlerCatalogIngestionSteps::releaseResources(const Source& source) { d_.sourceService->releaseResources(source); }

// Hands the payload to the configuration service only, whereas savePayload writes to the
// repository. Neither method here updates the other side, which is why execute() invalidates after
// saving.
void HandlerCatalogIngestionSteps::setPendingPayload(const Shared::SourceConfigPayload& payload,
                                                     const std::string& sourceUuid) {
    d_.sourceConfigurationService->prime(payload, sourceUuid);
}

void HandlerCatalogIngestionSteps::savePayload(const Shared::SourceConfigPayload& payload,
                                               const std::string& sourceUuid) {
    d_.sourceConfigurationRepository->savePayload(payload, sourceUuid);
}

void HandlerCatalogIngestionSteps::invalidatePayload(const std::string& sourceUuid) {
    d_.sourceConfigurationService->invalidate(sourceUuid);
}

// A failure comes back as a result, not as an exception, so the caller has to test isSuccess()
// before reading the success event. The same holds for createStructures and scheduleMasters.
CatalogIngestionSteps::CreateSourceResult HandlerCatalogIngestionSteps::createSource(const CreateSourceCommand& command) {
    return d_.commandHandlerFactory->makeHandler<CreateSourceCommandHandler>()->execute(command);
}

CatalogIngestionSteps::StructuresResult
HandlerCatalogIngestionSteps::createStructures(const CreateSourceStructuresCommand& command) {
    return d_.commandHandlerFactory->makeHandler<CreateSourceStructuresCommandHandler>()->execute(command);
}

void HandlerCatalogIngestionSteps::saveIntegritySnapshot(const Source& source) {
    d_.sourceService->saveCatalogIntegrity(source);
}

CatalogIngestionSteps::ListingResult HandlerCatalogIngestionSteps::scheduleMasters(
    const ScheduleListOfCatalogMastersCommand& command,
    const std::weak_ptr<Shared::CommandHandlerProgressDelegate>& progressDelegate) {
    auto saga = d_.commandHandlerFactory->makeHandler<ScheduleListOfCatalogMastersSaga>();
    // Must be set before execute(), which runs the listing within this call.
    saga->progressDelegate = progressDelegate;
    return saga->execute(command);
}

void HandlerCatalogIngestionSteps::scheduleEndOfIngestion(const EndOfSourceIngestionCommand& command,
                                                          const std::string& ingestionUuid) {
    d_.commandScheduler->scheduleAfterGroup(command, ingestionUuid, ingestionUuid);
}

// MARK: The saga

ProcessCatalogSaga::ProcessCatalogSaga(std::shared_ptr<CatalogIngestionSteps> steps,
                                       std::shared_ptr<Platform::Logger> logger)
    : steps_(std::move(steps)), logger_(std::move(logger)) {}

// Works on a local copy of the source, which starts as the command's and is replaced by the
// created one, so that events and the end command carry the most recent state known.
ProcessCatalogSaga::Result ProcessCatalogSaga::execute(const ProcessCatalogCommand& command) {
    const std::string& ingestionUuid = command.ingestionUuid();
    Source source = command.source;
    bool created = false;
    bool endQueued = false;
    bool mayHoldResources = false;
    std::int64_t count = 0;

    // Captures by reference, so the end command carries the source and count as they are at the
    // moment of the call: 0 masters when a step before the count failed, the real number
    // afterwards.
    auto queueEnd = [&] {
        steps_->scheduleEndOfIngestion(EndOfSourceIngestionCommand(source, count, ingestionUuid, false),
                                       ingestionUuid);
        // Reached only if scheduling did not throw; otherwise the flag stays false and the catch
        // block below tries again.
        endQueued = true;
    };

    Result result = Result::failure(CatalogProcessingFailedEvent(ingestionUuid, source, ""));
    try {
        if (auto progress = progressDelegate.lock()) {
            progress->setTotalWorkUnits(100);
            progress->setIndeterminate();
        }
        steps_->ensureSourceIsIdle(source, ingestionUuid);
        // Set only after the idle check has passed. If the check throws because another session
        // holds the catalog, the catch block must not release the reader and cache that session is
        // using.
        mayHoldResources = true;

        // Leftovers of this very source (an interrupted earlier attempt):
        // they share its uuid, so they must go before its rows are written.
        steps_->cleanupSource(source.internalUuid(), isCloud(source.type));

        // The source's rows do not exist yet, so the payload is primed under its uuid rather than
        // saved. Releasing the reader at this url keeps one opened earlier, without this payload,
        // from being reused.
        if (isFolderLike(source.type) && command.initialConfigurationPayloadRaw) {
            steps_->setPendingPayload(Shared::SourceConfigPayload(command.initialConfigurationPayloadRaw),
                                      source.internalUuid());
            steps_->releaseCatalogReader(source.url);
        }

        CreateSourceCommand create(command.source, LoadOptions::FullWithProgressiveMasters(), ingestionUuid);
        create.preservesReferenceDate = false;
        auto creation = steps_->createSource(create);
        // Thrown while created is still false, so recovery releases the resources instead of
        // queueing an end for a source that was not created.
        if (!creation.isSuccess())
            throw Shared::CommandHandlerErrors::commandHasFailed(
                std::make_shared<SourceCreationFailedEvent>(*creation.failureEvent()));
        // From here on recovery changes sides: any later exception leads to the end of the
        // ingestion being queued.
        source = creation.successEvent()->source;
        created = true;

        if (command.initialConfigurationPayloadRaw) {
            steps_->savePayload(Shared::SourceConfigPayload(command.initialConfigurationPayloadRaw),
                                source.internalUuid());
            // Comes after the save, so that whoever loads the configuration next finds the stored
            // payload.
            steps_->invalidatePayload(source.internalUuid());
        }

        auto structures = steps_->createStructures(
            CreateSourceStructuresCommand(source.internalUuid(), RecordsUpdateModes<std::string>::all()));
        if (!structures.isSuccess())
            throw HandlerError::withText("fromCommandHandler", "name",
                                         "CreateSourceStructuresCommandHandler: " + structures.failureEvent()->error);
        // Creation and structures account for the first 10 of the 100 units; the same delegate is
        // later passed on to the listing of the masters.
        if (auto progress = progressDelegate.lock())
            progress->setCompletedUnits(10);

        steps_->saveIntegritySnapshot(source);
        if (logger_)
            logger_->logMessage(Platform::LogLevel::info,
                                "ProcessCatalogSaga: " + source.name + " completly parsed and snapshot saved.");

        // Only now that the new source stands are the older ones inside it removed.
        for (const auto& contained : steps_->containedSources(source)) {
            // The new source may be in its own list of contained sources; without this test it
            // would be deleted right after its creation.
            if (contained.internalUuid() == source.internalUuid())
                continue;
            steps_->cleanupSource(contained.internalUuid(), isCloud(contained.type));
            steps_->releaseCatalogReader(contained.url);
            // The cleanup has happened either way; only the event needs a database id and a
            // publisher.
            if (contained.id && eventPublisherDelegate) {
                ContainedSourceCleanedSuccessEvent cleaned;
                cleaned.sourceUuid = contained.internalUuid();
                cleaned.sourceId = *contained.id;
                publish(cleaned);
            }
        }

        auto listing = steps_->scheduleMasters(
            ScheduleListOfCatalogMastersCommand(source, std::nullopt, false, false, ingestionUuid, ingestionUuid,
                                                MetadataOnlyMasters::none()),
            progressDelegate);
        if (!listing.isSuccess())
            throw Shared::CommandHandlerErrors::commandHasFailed(
                std::make_shared<CatalogListOfMasterScheduledFailedEvent>(*listing.failureEvent()));
        // With three scheduled uuids, both the end command and the success event carry 3.
        count = static_cast<std::int64_t>(listing.successEvent()->scheduledMastersUuids.size());

        queueEnd();
        result = Result::success(CatalogSchedulingSucceededEvent(source, count, ingestionUuid, command.uuid));
    } catch (...) {
        // Read before the nested try, because inside its handler current_exception() refers to the
        // newer error.
        const std::string text = errorText(std::current_exception());
        if (created && !endQueued) {
            // Whatever was queued still runs; the end closes the ingestion behind it.
            try {
                queueEnd();
            } catch (...) {
                // Only logged, so the failure event below still reports the error that stopped the
                // ingestion.
                if (logger_)
                    logger_->logMessage(Platform::LogLevel::error,
                                        "ProcessCatalogSaga: could not queue the end of the ingestion of " +
                                            source.name + ": " + errorText(std::current_exception()));
            }
        } else if (!created && mayHoldResources) {
            // An error while releasing is swallowed for the same reason: the original text is the
            // one to report.
            try {
                steps_->releaseResources(source);
            } catch (...) {
            }
        }
        result = Result::failure(CatalogProcessingFailedEvent(ingestionUuid, source, text));
    }

    // The lambda lets publishResult build a failure event from an error text. Its return value
    // replaces the result, so what is logged and returned is the outcome after publishing.
    result = publishResult(eventPublisherDelegate, std::move(result), [&](const std::string& text) {
        return CatalogProcessingFailedEvent(ingestionUuid, source, text);
    });
    if (logger_)
        Shared::logCommandHandlerResult(*logger_, result, false);
    return result;
}

} // namespace SourceIngestion
