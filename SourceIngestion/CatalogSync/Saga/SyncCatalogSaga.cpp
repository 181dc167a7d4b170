/*
 * Brings the stored copy of a source up to date with its catalog: it works out the change, deletes
 * what is gone, reads the source and its albums again, and queues the masters and the follow-up
 * commands. Deletions and the re-reading run at once through handlers, while the rest goes to the
 * scheduler as a chain in which `after` carries the uuid to wait for. A run that finds the source
 * left processing by an earlier one takes a wider path and lists the whole catalog. An exception
 * on the way ends the run with a failure event, but commands already scheduled and deletions
 * already made are not taken back here.
 */
#include "SourceIngestion/CatalogSync/Saga/SyncCatalogSaga.h"

#include "Platform/Foundation/UUID.h"
#include "Platform/Log/Logger.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/CQRS/LogCommandHandlerResult.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceStructuresCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/Domain/IngestionEndMessages.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/CatalogKitSourceService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ScheduleListOfCatalogMastersSaga.h"
#include "SourceIngestion/CatalogSync/Application/DeletionCommandHandlers.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncExclusion.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"

namespace SourceIngestion {

namespace {

using Uuids = std::set<std::string>;

// An absent set and an empty one count the same from here on, which lets the set arithmetic below
// do without checks.
Uuids orEmpty(const std::optional<Uuids>& set) {
    return set ? *set : Uuids{};
}

// `a` is taken by value, so the caller's set stays as it was.
Uuids united(Uuids a, const Uuids& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// The members of `a` that are not in `b`: {1, 2, 3} minus {2, 4} gives {1, 3}.
Uuids minus(const Uuids& a, const Uuids& b) {
    Uuids out;
    for (const auto& v : a)
        if (!b.count(v))
            out.insert(v);
    return out;
}

} // namespace

// Fills in the system clock if no clock was given, so execute can call `now` unchecked.
SyncCatalogSaga::SyncCatalogSaga(SyncCatalogSagaDependencies d) : d_(std::move(d)) {
    if (!d_.now)
        d_.now = [] { return Platform::now(); };
}

// The order of the steps matters: deletions come before the source is read again, and the masters
// are listed before the commands that have to wait for them. Success means that the work was
// scheduled, not that the masters have been processed.
SyncCatalogSaga::Result SyncCatalogSaga::execute(const SyncCatalogCommand& command) {
    const std::string& ingestionUuid = command.ingestionUuid();
    auto log = [&](Platform::LogLevel level, const std::string& text) {
        if (d_.logger)
            d_.logger->logMessage(level, text);
    };
    // Both live outside the try block because the catch needs them to release the reader.
    std::optional<Persistence::Source> source;
    bool readerTaken = false;
    Result result = Result::failure(CatalogSyncFailedEvent(command.sourceUuid, ""));
    try {
        // The claim lives to the end of the try block, so it covers each step up to the last
        // scheduling and is gone before the result is published. Without an exclusion object the
        // sync runs unclaimed.
        auto claim = d_.exclusion ? d_.exclusion->claim(command.sourceUuid) : nullptr;
        if (d_.exclusion && !claim)
            throw HandlerError::withText("sourceIsBusy", "sourceUuid", command.sourceUuid);

        // 1-3: reference point, idle check, reader.
        auto aggregate =
            d_.sourceSyncRepository->catalogSyncAggregate(command.sourceUuid, command.timeWindow, d_.now());
        if (!aggregate)
            throw HandlerError::withText("noCatalogSyncAggregate", "forUuid", command.sourceUuid);
        source = aggregate->source;
        d_.sourceService->ensureSourceIsIdle(*source, ingestionUuid, sourceIngestionSagaMessageNames());
        // Idle yet still processing: a run that was cut off left it so. The
        // folder's stored identities hold only for a source marked ingested,
        // and read without them every file would come back as a new master.
        const bool cutOff =
            source->status == Persistence::SourceStatus::processing && source->lastIngestionDate.has_value();
        // The status is set in the database and in both copies in memory, since the reader is
        // opened from `source` while the change is computed from `aggregate`. `cutOff` was fixed
        // before this reset and still steers the listing below.
        if (cutOff) {
            d_.sourceSyncRepository->updateStatus(source->internalUuid(), Persistence::SourceStatus::active);
            source->status = Persistence::SourceStatus::active;
            aggregate->source.status = Persistence::SourceStatus::active;
            log(Platform::LogLevel::info,
                "[SyncCatalogSaga] '" + source->name +
                    "': left processing by a run that was cut off, marked ingested again");
        }
        auto reader = d_.catalogReaderFactory->catalogReader(*source);
        if (!reader)
            throw HandlerError::withURL("noCatalogReader", "atUrl", source->url);
        // Set only once a reader is there, so an earlier failure releases nothing.
        readerTaken = true;

        // 4-6: the change, and what our own announced writes explain.
        auto change = d_.sourceSyncService->getCatalogChange(*aggregate);
        log(Platform::LogLevel::debug, "[Catalog Incremental Change] " + change->description());
        const Uuids added = orEmpty(change->addedMasters());
        const Uuids modified = orEmpty(change->mastersWithModifiedVersions());
        const Uuids metadataChanged = orEmpty(change->mastersWithMetadataChanges());
        const Uuids deletedMasters = orEmpty(change->deletedMasters());
        Uuids explained;
        // Added masters are never offered for explaining, as they have to be processed in full.
        // With modified {a, b}, metadata changes {b, c} and added {a}, the callback is asked about
        // {b, c}.
        if (d_.explainedMasters) {
            explained = d_.explainedMasters(*source, *reader, minus(united(modified, metadataChanged), added),
                                            *aggregate);
            if (!explained.empty())
                log(Platform::LogLevel::info,
                    "[ZelmoLink] '" + source->name + "': " + std::to_string(explained.size()) +
                        " master(s) touched only by announced writes, metadata-only");
        }

        // 7-8: albums and masters the catalog no longer holds; outcomes go
        // out as the handlers' own events.
        const auto& deletedAlbums = change->deletedAlbums();
        // The results of these two handlers are not looked at, so a failed deletion does not stop
        // the sync.
        if (change->hasModifiedStructure() && deletedAlbums && !deletedAlbums->empty())
            d_.commandHandlerFactory->makeHandler<DeleteNodesCommandHandler>()->execute(
                DeleteNodesCommand(command.sourceUuid, *deletedAlbums));
        if (!deletedMasters.empty())
            d_.commandHandlerFactory->makeHandler<DeleteMastersCommandHandler>()->execute(
                DeleteMastersCommand(command.sourceUuid, deletedMasters));

        // 9: versions. Those the catalog deleted go now; those of changed
        // masters stay until the masters' processing writes them again.
        std::vector<std::string> recreated;
        // Decides the fate of the whole list fetched next: either it is deleted at once or it is
        // kept for a later clean-up, never split between the two.
        const bool catalogDeletedVersions = change->deletedVersions() && !change->deletedVersions()->empty();
        auto versions = d_.sourceSyncService->getDeletedRepresentationsExternalIds(command.sourceUuid,
                                                                                   *change, explained);
        if (versions && !versions->empty()) {
            // The uuids in the other branch are read now, before the masters' processing is
            // queued, because they record which versions existed beforehand. After a direct
            // deletion `recreated` stays empty and no clean-up is scheduled.
            if (catalogDeletedVersions)
                d_.commandHandlerFactory->makeHandler<DeleteRepresentationsCommandHandler>()->execute(
                    DeleteRepresentationsCommand(command.sourceUuid, *versions,
                                                 DeleteRepresentationsCommand::Reason::deletedFromCatalog));
            else
                recreated = d_.sourceSyncRepository->representationUuids(command.sourceUuid, *versions);
        }

        // 10-11: the source and its albums read again.
        CreateSourceCommand create(*source, LoadOptions::Full(), ingestionUuid);
        create.preservesReferenceDate = false;
        auto created = d_.commandHandlerFactory->makeHandler<CreateSourceCommandHandler>()->execute(create);
        // Unlike the deletions, this step is required: the handler's failure event is wrapped in
        // an exception, and its text ends up in this saga's own failure.
        if (!created.isSuccess())
            throw Shared::CommandHandlerErrors::commandHasFailed(
                std::make_shared<SourceCreationFailedEvent>(*created.failureEvent()));
        // Only new and changed albums are passed on for the structures; the same set supplies the
        // nodes to sync further down.
        const Uuids albums = united(orEmpty(change->addedAlbums()), orEmpty(change->modifiedAlbums()));
        auto structures =
            d_.commandHandlerFactory->makeHandler<CreateSourceStructuresCommandHandler>()->execute(
                CreateSourceStructuresCommand(source->internalUuid(),
                                              RecordsUpdateModes<std::string>::some(albums)));
        if (!structures.isSuccess())
            throw Shared::CommandHandlerErrors::commandHasFailed(
                std::make_shared<CreateSourceStructuresCommand::Failure>(*structures.failureEvent()));
        // Kept for later: the folders are deleted by a scheduled command, placed behind the
        // masters when a listing ran.
        const auto foldersToDelete = structures.successEvent()->folderIdsToDelete;

        // 12-13: masters to process, with a batch of capture-date re-reads.
        Uuids toProcess = united(united(added, modified), metadataChanged);
        Uuids rereads;
        // The re-reads are an extra. If the query fails, the set stays empty and the sync goes on
        // without them.
        try {
            rereads = d_.sourceSyncRepository->captureDateRereadPendingExternalIds(command.sourceUuid,
                                                                                   captureDateRereadBatch);
        } catch (...) {
        }
        // Masters already due or just deleted are dropped. With re-reads {a, b, c}, `toProcess`
        // {a} and deleted {c}, only b is added, so a keeps the treatment its own change calls for.
        const Uuids extra = minus(minus(rereads, toProcess), deletedMasters);
        if (!extra.empty()) {
            log(Platform::LogLevel::info, "[SyncCatalogSaga] '" + source->name +
                                              "': re-reading the capture dates of " +
                                              std::to_string(extra.size()) + " master(s)");
            toProcess = united(toProcess, extra);
        }
        // These masters are still processed, but marked as metadata-only. A changed master gets
        // the mark only if announced writes explain it.
        const Uuids metadataOnly = united(explained, extra);
        Uuids scheduled;
        // The uuid the next command waits for; empty as long as nothing was listed.
        std::optional<std::string> after;
        // The cut-off run may have stored the folder's identities ahead of
        // masters it never made: every master is checked against what the
        // database holds, and only those that differ are processed.
        if (!toProcess.empty() || cutOff) {
            // Left empty after a cut-off run, which asks for the whole catalog instead of the
            // masters in `toProcess`.
            std::optional<std::vector<std::string>> only;
            if (!cutOff)
                only = std::vector<std::string>(toProcess.begin(), toProcess.end());
            ScheduleListOfCatalogMastersCommand listing(
                *source, std::move(only), cutOff, true, ingestionUuid, ingestionUuid,
                metadataOnly.empty() ? MetadataOnlyMasters::none() : MetadataOnlyMasters::some(metadataOnly));
            auto saga = d_.commandHandlerFactory->makeHandler<ScheduleListOfCatalogMastersSaga>();
            // Passes our progress delegate on, so the listing reports to the same receiver.
            saga->progressDelegate = progressDelegate;
            auto listed = saga->execute(listing);
            if (!listed.isSuccess())
                throw Shared::CommandHandlerErrors::commandHasFailed(
                    std::make_shared<CatalogListOfMasterScheduledFailedEvent>(*listed.failureEvent()));
            // The number of these uuids is later given to the end command, and an empty set
            // changes what that command waits for.
            scheduled = listed.successEvent()->scheduledMastersUuids;
            after = ingestionUuid;
        }

        // 14-16: the follow-ups, each after the one before.
        auto& scheduler = *d_.commandScheduler;
        // An album reported both as changed and as deleted must not be synced again, as its
        // deletion was already requested above.
        const Uuids nodes = minus(albums, orEmpty(deletedAlbums));
        if (!nodes.empty()) {
            SyncModifiedNodesCommand sync(command.sourceUuid, nodes);
            scheduler.schedule(sync, std::nullopt, after);
            after = sync.uuid;
        }
        // Each step moves `after` on only if it schedules something, so a skipped one leaves no
        // gap. With no nodes to sync, the folder deletion waits directly for `ingestionUuid` if a
        // listing ran.
        if (!foldersToDelete.empty()) {
            DeleteFileSystemFoldersCommand folders(*source, ingestionUuid, foldersToDelete);
            scheduler.schedule(folders, std::nullopt, after);
            after = folders.uuid;
        }
        // Has to run after the masters' processing, since only then is it known which versions
        // were written again. It does not move `after` on.
        if (!recreated.empty())
            scheduler.schedule(RemoveFilesOfVersionsNotRecreatedCommand(*source, ingestionUuid, recreated),
                               std::nullopt, after);

        // 17-18: the folder's identities, then the end of the ingestion.
        d_.sourceService->saveCatalogIntegrity(*source);
        // Waits for `after` only if masters were scheduled; otherwise it gets no predecessor. With
        // masters, nodes and folders all present, the sync waits for `ingestionUuid`, the folder
        // deletion for the sync, and this command for the folder deletion.
        scheduler.schedule(EndOfSourceIngestionCommand(*source, static_cast<std::int64_t>(scheduled.size()),
                                                       ingestionUuid, true),
                           std::nullopt, scheduled.empty() ? std::nullopt : after);

        result = Result::success(CatalogSyncScheduledSucceesEvent(command.sourceUuid, scheduled));
    } catch (...) {
        const std::string text = errorText(std::current_exception());
        // The reader is given back here only on failure; the success path does not release it. An
        // error during the release is swallowed, so the event keeps the text of the first one.
        if (readerTaken && source) {
            try {
                d_.catalogReaderCache->releaseCatalogReader(source->url);
            } catch (...) {
            }
        }
        result = Result::failure(CatalogSyncFailedEvent(command.sourceUuid, text));
    }
    // Lies outside the try block, after the reader was dealt with. The returned result replaces
    // ours and is the one logged and handed back.
    result = publishResult(eventPublisherDelegate, std::move(result), [&](const std::string& text) {
        return CatalogSyncFailedEvent(command.sourceUuid, text);
    });
    if (d_.logger)
        Shared::logCommandHandlerResult(*d_.logger, result, false);
    return result;
}

} // namespace SourceIngestion
