/*
 * Brings a source from a command to a saved, announced state in which its masters can be
 * processed. The stored source is looked up first, then access and credentials are settled, since
 * loading the catalog depends on them. The save marks the source as processing and divides the run
 * in two: an error before it leaves the stored source untouched, an error after it also has the
 * status put back. Success is published last, once the cache entry and the folder helper that
 * later steps read exist.
 */
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceCommandHandler.h"

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "Core/TimeTracker/TimeTracker.h"
#include "Platform/Log/Logger.h"
#include "Shared/CQRS/LogCommandHandlerResult.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderErrors.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/Shared/Application/CatalogReader/UserAuthorization.h"
#include "SourceIngestion/Shared/Infrastructure/CloudSourceRepository.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

namespace {

constexpr const char* trackerLabel = "CreateSourceCommandHandler execution";

// Measures up to the present moment without stopping the tracker, so the logged times add up:
// steps ending after 2 and 5 seconds log 2 and 5, not 2 and 3. A value of -1 stands for a tracker
// that has no duration.
void step(Platform::Logger& logger, const Core::TimeTracker& tracker, const char* label) {
    auto seconds = tracker.duration(Platform::Clock::standard()->now()).value_or(-1.0);
    logger.logMessage(Platform::LogLevel::debug, std::string(label) + Core::TimeTracker::formatSeconds(seconds));
}

} // namespace

CreateSourceCommandHandler::CreateSourceCommandHandler(Services services) : services_(std::move(services)) {
    // execute dereferences the logger without a test, so a missing one is replaced here.
    if (!services_.logger)
        services_.logger = sourceIngestionLogger();
}

// Returns false when the catalog did not load, which execute turns into an error of its own. A
// catalog of an unsuitable kind throws instead.
bool CreateSourceCommandHandler::load(CatalogReader& reader, const LoadOptions& options) {
    switch (options.kind()) {
    case LoadOptions::Case::Full:
        // A helper that can load asynchronously is preferred to the reader's own load. Its answer
        // is final: false does not lead to a second attempt through the reader.
        if (auto async = std::dynamic_pointer_cast<CatalogKit::HasAsyncLoading>(reader.catalogHelper()))
            return async->asyncLoad(CatalogKit::CatalogLoadingHint::standard);
        return reader.load(CatalogKit::CatalogLoadingHint::standard);
    case LoadOptions::Case::FullWithProgressiveMasters:
        return reader.loadForProgressiveReading();
    case LoadOptions::Case::WithExternalIds:
        return reader.loadForMasterReading(options.mastersExternalIds());
    case LoadOptions::Case::WithPaths: {
        // Loading by paths exists only for finder catalogs. For another kind the cast gives null,
        // and the error thrown names the catalog's URL, which a plain false could not do.
        auto finder = std::dynamic_pointer_cast<CatalogKit::FinderCatalogHelper>(reader.catalogHelper());
        if (!finder)
            throw CatalogReaderError::incompatible(reader.catalogHelper()->getCatalogURL());
        std::vector<std::filesystem::path> paths(options.fullMasterPaths().begin(), options.fullMasterPaths().end());
        return finder->loadPartially(paths);
    }
    }
    // Reached only by a kind outside the cases above, which counts as not loaded.
    return false;
}

void CreateSourceCommandHandler::restoreStatusAfterFailure(const Persistence::Source& saved,
                                                           Persistence::SourceStatus previous) {
    if (!services_.sourceProcessingRepository)
        return;
    try {
        // Fetches the source afresh instead of writing back the saved copy, so changes made since
        // the save are kept. If the source is gone or no longer processing, something else has
        // settled its status and it is left alone.
        auto aggregate = services_.sourceProcessingRepository->fetchSourceAggregate(saved.internalUuid());
        if (!aggregate || aggregate->source.status != Persistence::SourceStatus::processing)
            return;
        // A source that was already processing before this run, perhaps from an interrupted one,
        // becomes inactive; restoring processing would leave it stuck. Other statuses return
        // unchanged.
        aggregate->source.status =
            previous == Persistence::SourceStatus::processing ? Persistence::SourceStatus::inactive : previous;
        // An error from this save is logged below and goes no further, so the caller still gets
        // the failure that led here.
        services_.sourceProcessingRepository->save(*aggregate);
    } catch (const std::exception& error) {
        services_.logger->logMessage(Platform::LogLevel::error, "[CreateSourceCommandHandler] cannot restore the status of source " +
                                                                    saved.internalUuid() + ": " + error.what());
    }
}

CreateSourceCommandHandler::Result CreateSourceCommandHandler::execute(const CreateSourceCommand& command) {
    Core::TimeTracker tracker(trackerLabel);
    tracker.start();
    auto& logger = *services_.logger;
    // Stays empty until the save has succeeded, and so tells at the end whether there is a status
    // to restore.
    std::optional<Persistence::Source> saved;
    // A provisional value for a failure before the lookup; replaced once the stored source is
    // known.
    Persistence::SourceStatus previousStatus = command.source.status;
    auto makeFailure = [&](const std::string& text) {
        return SourceCreationFailedEvent(command.source, text, command.sessionUuid);
    };
    std::optional<Result> result;
    try {
        // 1. The stored source of a source without id, found by its location.
        Persistence::Source source = command.source;
        // A stored source replaces the command's one entirely, status included. If none is found,
        // the command's values go on as a new source. A source that has an id is used as given,
        // without a lookup.
        if (!source.id)
            if (auto stored = services_.sharedSourceRepository->source(source.url))
                source = *stored;
        previousStatus = source.status;

        // Comes before the reader is made, as reading the catalog needs access to its folder.
        services_.sourceService->grantAccessToCatalogFolder(source);
        auto reader = services_.catalogReaderFactory->catalogReader(source);
        step(logger, tracker, "[CreateSourceCommandHandler execution] Catalog reader initialized: ");

        const bool needsCredentials = reader->supportsUserAuthorization();
        // Loaded before the catalog, whose reader needs them to get at its content.
        if (needsCredentials)
            services_.cloudSourceService->loadCredentials(*reader, source);

        if (!load(*reader, command.loadOptions))
            throw HandlerError::plain(couldNotInitializeCatalogReader);
        step(logger, tracker, "[CreateSourceCommandHandler execution] CatalogReader load ");
        cancellation.throwIfCancelled();

        reader->loadVolumes();
        auto aggregate = services_.sourceService->createSourceAggregate(*reader, source);
        step(logger, tracker, "[CreateSourceCommandHandler execution] createSourceAggregate ");
        // Possible only now: the volumes to be opened are known from the aggregate built out of
        // the loaded catalog.
        services_.sourceService->grantAccessToMasterVolumes(aggregate);
        step(logger, tracker, "[CreateSourceCommandHandler execution] grantAccess ");

        aggregate.source.status = Persistence::SourceStatus::processing;
        // The last point at which cancelling has an effect. From the save on the run goes to its
        // end, so a cancellation cannot leave a half set up source behind.
        cancellation.throwIfCancelled();
        auto savedAggregate = services_.sourceProcessingRepository->save(aggregate);
        // Recorded straight after the save, so that an error in any later step leads to the status
        // being restored.
        saved = savedAggregate.source;
        step(logger, tracker, "[CreateSourceCommandHandler execution] saveSourceAggregate ");

        std::vector<FileSystemFolderInfo> touched;
        for (const auto& root : savedAggregate.sourceFileSystemFolders) {
            // Uses the folders as returned by the save. Untouched folders and those without an id
            // are skipped, since the event identifies folders by id.
            const auto& folder = root.fsFolderAggregate();
            if (folder.isTouched && folder.id)
                touched.push_back(FileSystemFolderInfo{*folder.id, folder.parentId, folder.name,
                                                       savedAggregate.source.id});
        }
        // The search cache is updated before the batch is published, so listeners that query it
        // find the new folders. With no touched folder neither happens.
        if (!touched.empty()) {
            FileSystemFoldersBatchUpdateEvent batch(savedAggregate.source.internalUuid(), touched, {});
            if (services_.directCacheService)
                services_.directCacheService->updateCache(batch);
            publish(batch);
        }
        step(logger, tracker, "[CreateSourceCommandHandler execution] publishFolderEvents ");

        if (!command.preservesReferenceDate)
            services_.sourceService->emitIngestionEvent(savedAggregate,
                                                        Persistence::SourceIngestionStatus::loadCatalogSuccess, nullptr);
        saved = savedAggregate.source;
        // Saved only after a load has succeeded with them, and under the source as stored.
        if (needsCredentials)
            services_.cloudSourceService->saveCredentials(*reader, savedAggregate.source);
        // The cache entry and the folder helper have to exist before the success goes out, because
        // the steps that follow it read them.
        services_.sourceProcessingCache->createSourceCache(savedAggregate);
        std::vector<Persistence::SourceFileSystemFolder> roots;
        for (const auto& root : savedAggregate.sourceFileSystemFolders)
            roots.push_back(root.sourceFileSystemFolder());
        services_.fileSystemFolderService->createHelper(savedAggregate.source, roots);

        result = publishResult(
            eventPublisherDelegate,
            Result::success(SourceCreationSucceededEvent(savedAggregate.source, command.sessionUuid)), makeFailure);
    } catch (...) {
        auto failure = Result::failure(makeFailure(errorText(std::current_exception())));
        result = publishResult(eventPublisherDelegate, std::move(failure), makeFailure);
    }
    // Looks at the outcome after publishing, so a success that could not be announced also has its
    // status restored.
    if (result->isFailure() && saved)
        restoreStatusAfterFailure(*saved, previousStatus);
    tracker.stop();
    tracker.logDuration(Platform::LogLevel::debug, std::nullopt);
    Shared::logCommandHandlerResult(logger, *result, false);
    return *result;
}

} // namespace SourceIngestion
