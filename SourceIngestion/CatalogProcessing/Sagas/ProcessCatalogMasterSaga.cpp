/*
 * Processes one master of a catalog for a queued command and reports the outcome as a published
 * success or failure event. It gets a reader for the catalog, compares the master with its stored
 * record, then refreshes its metadata, rewrites its structures or creates it in full with
 * thumbnails. When no reader is cached, as after an interrupted ingestion, the command first
 * rebuilds one while holding its source's semaphore. That recovery sets the waiting messages aside
 * as pending, and a detached thread hands them back as it reads their masters again.
 */
#include "SourceIngestion/CatalogProcessing/Sagas/ProcessCatalogMasterSaga.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <thread>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "MessageQueue/Queue/MessageQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Log/Logger.h"
#include "Shared/CQRS/LogCommandHandlerResult.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/MasterProcessingSteps.h"
#include "SourceIngestion/CatalogProcessing/Sagas/WaitingSemaphoresPerSource.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

using MessageQueue::Message;
using MessageQueue::MessageStatus;
using Persistence::Master;

ProcessCatalogMasterSagaError ProcessCatalogMasterSagaError::noMasterFound(const std::string& withId) {
    return {Code::noMasterFound, "noMasterFound(withId: \"" + withId + "\")"};
}
ProcessCatalogMasterSagaError ProcessCatalogMasterSagaError::noCachedCatalogHelper() {
    return {Code::noCachedCatalogHelper, "noCachedCatalogHelper"};
}

CatalogMasterEditState catalogMasterEditState(const CatalogKit::MasterMediaDefinition& master) {
    // No catalog model facet carries master edit dates on this system; the
    // path and the referenced flag are compared.
    return {master.uuid(), CatalogMasterEditState::Editable{std::nullopt, std::nullopt, std::nullopt,
                                                            master.masterPath(), master.fileIsReference()}};
}

// The master uuid travels with the version, and the last edit date is the one date given; the
// field after it stays empty.
CatalogVersionEdit catalogVersionEdit(const CatalogKit::VersionMediaDefinition& version) {
    return {version.uuid(), version.masterUuid(), version.lastEditedDate(), std::nullopt};
}

namespace {

// A failed sub-command's own error is kept in the text, whatever the
// localised format of the wrapper gives.
std::string errorText(const std::exception& e) {
    // The event's own error is appended when the text does not already contain it. With "Creation
    // failed" and the error "disk full" the result is "Creation failed disk full"; a text that
    // already mentions "disk full" stays as it is.
    std::string text = e.what();
    if (auto failed = dynamic_cast<const Shared::CommandHandlerErrors*>(&e))
        if (auto failure = dynamic_cast<const Shared::FailureEvent*>(failed->event().get()))
            if (!failure->error.empty() && text.find(failure->error) == std::string::npos)
                text += (text.empty() || text.back() == ' ' ? "" : " ") + failure->error;
    return text;
}

// Turns a failed step into an exception, so that the single catch in execute reports it and the
// steps after it are skipped.
template <typename S, typename F> S successOrThrow(const Shared::CommandHandlerResult<S, F>& result) {
    return result.successEventOrThrow();
}

// Messages still waiting for their master when a recovery ends finish as
// failed, so that their batch and the end of the ingestion still run.
void failUnresumed(MessageQueue::MessageQueue& queue, const std::vector<Message>& messages, const std::string& catalogUrl,
                   const std::string& sourceUuid) {
    // The messages passed in are copies taken before the recovery changed statuses, so each is
    // read again. One that has been resumed, locked or finished meanwhile is no longer pending and
    // is left alone.
    for (const auto& message : messages) {
        auto current = queue.message(message.uuid);
        if (!current || current->status != MessageStatus::pending)
            continue;
        CatalogMasterProcessingFailedEvent failed(catalogUrl, sourceUuid, message.entityUuid.value_or(""), std::nullopt,
                                                  "The master was not found again after an interrupted ingestion",
                                                  std::nullopt);
        // The encoded failure event is stored as the message's result, in place of the one the
        // saga would have produced had it run.
        queue.finish(*current, MessageStatus::failed, Platform::encodeJSON(failed), current->runner);
    }
}

} // namespace

ProcessCatalogMasterSaga::ProcessCatalogMasterSaga(ProcessCatalogMasterSagaDependencies dependencies)
    : d_(std::move(dependencies)) {
    // The methods below use the logger without a null check, so it has to be set here.
    if (!d_.logger)
        d_.logger = sourceIngestionLogger();
}

ProcessCatalogMasterSaga::Result ProcessCatalogMasterSaga::publishAndLog(Result result) {
    publish(result);
    Shared::logCommandHandlerResult(*d_.logger, result, true);
    return result;
}

// Standard exceptions do not leave this method: they become a failure result. The uuid and path
// are declared outside the try so that the failure event can carry whatever was known when the
// error occurred.
ProcessCatalogMasterSaga::Result ProcessCatalogMasterSaga::execute(const ProcessCatalogMasterCommand& command) {
    std::optional<std::string> masterUuid;
    std::optional<std::string> masterPath;
    try {
        // May block for a while: either another command of the same source holds the semaphore, or
        // this one has to run the recovery itself.
        auto reader = getCatalogReaderAndCreateSourceAggregate(command);
        if (!reader)
            throw ProcessCatalogMasterSagaError::noCachedCatalogHelper();
        // The master is looked up in the reader's cache and not read from the catalog here, so it
        // must have been stored before this command runs. The recovery thread keeps to that order.
        auto master = reader->cachedMaster(command.catalogMasterId);
        if (!master)
            throw ProcessCatalogMasterSagaError::noMasterFound(command.catalogMasterId);
        masterPath = master->masterPath();

        auto record = getExistingLastMasterEdit(command);
        // Without a record the master is processed in full. That covers both a master not stored
        // yet and a command that does not ask for changed masters only.
        bool process = true;
        if (record) {
            process = shouldProcessMaster(command.sourceUuid, record, command.catalogMasterId, *reader);
            masterUuid = record->internalUuid;
        }
        d_.logger->debug("[ProcessCatalogMasterSaga] {} shouldProcess: {}", command.catalogMasterId,
                         process ? "true" : "false");

        const bool metadataOnly = command.metadataOnly.value_or(false);
        std::optional<MetadataWithStructuresOutcome> refreshed;
        // Two cases lead to a refresh: the command asks for it, even if the master has changed, or
        // the master is unchanged but its capture date has not been read again yet. An unchanged
        // master whose re-read is done goes straight to the structures.
        if (metadataOnly || (!process && record && record->captureDateReread != Master::CaptureDateReread::done)) {
            refreshed = refreshMetadataOnly(command);
            // No outcome means the refresh could not be used. The master then takes the branch
            // that process chose, and a problem in marking the record is just logged so that it
            // cannot stop that work.
            if (!refreshed) {
                try {
                    d_.existingSourceRepository->markCaptureDateRereadFailed(command.sourceUuid,
                                                                             command.catalogMasterId);
                } catch (const std::exception& e) {
                    d_.logger->warning("[ProcessCatalogMasterSaga] {} capture date re-read not marked as failed: {}",
                                       command.catalogMasterId, e.what());
                }
            }
        }

        CatalogMasterProcessingSucceededEvent event;
        event.sessionUuid = command.sessionUuid;
        event.catalogUrl = command.catalogUrl;
        event.sourceUuid = command.sourceUuid;
        event.catalogMasterId = command.catalogMasterId;
        event.masterPath = masterPath;
        // The uuid is noted before the step runs, so a failure in the structures still names the
        // master.
        auto updateStructures = [&](const std::string& uuid, const std::vector<std::string>& versions) {
            masterUuid = uuid;
            successOrThrow(d_.steps->updateVersionsStruct(
                UpdateVersionsStructCommand(command.catalogUrl, command.catalogMasterId, command.sourceUuid, uuid, versions)));
        };

        if (refreshed) {
            // The refresh and the structures were written together.
            std::optional<VersionMetadataRefreshedEvent> refresh;
            masterUuid = refreshed->masterUuid;
            if (refreshed->refresh)
                refresh = successOrThrow(*refreshed->refresh);
            // The refresh may be absent because the structures failed and took it down with them.
            // The structures are therefore checked before the missing refresh is reported; the
            // other order would hide the real cause behind a logic error.
            if (!refreshed->structures)
                throw std::logic_error("no outcome for the structures of master " + command.catalogMasterId);
            successOrThrow(*refreshed->structures);
            if (!refresh)
                throw std::logic_error("no outcome for the refresh of master " + command.catalogMasterId);
            event.masterUuid = refresh->masterUuid;
            event.versionsUuids = refresh->versionsUuids;
            event.masterIsTouched = false;
            event.masterType = refresh->mediaFileType;
            event.versionsIds = refresh->versionsIds;
        } else if (!process) {
            // process is false only when a record exists, so what this catches is a record without
            // an internal uuid, for which no structures could be addressed.
            if (!record || !record->internalUuid) {
                return publishAndLog(Result::failure(CatalogMasterProcessingFailedEvent(
                    command.catalogUrl, command.sourceUuid, command.catalogMasterId, std::nullopt,
                    "[ProcessCatalogMasterSaga] Comparaison with existing master failed", masterPath)));
            }
            std::vector<std::string> versions;
            std::set<std::int64_t> ids;
            // The uuid and the numeric id are collected independently, so a version that has just
            // one of them still appears in the matching list of the event.
            for (const auto& [externalId, edit] : record->lastRepresentationsEdits) {
                if (edit.internalUuid)
                    versions.push_back(*edit.internalUuid);
                if (edit.id)
                    ids.insert(*edit.id);
            }
            // The master was judged unchanged, but its structures are still written, since it may
            // now stand in other places of the catalog than at the last run.
            updateStructures(*record->internalUuid, versions);
            event.masterUuid = record->internalUuid;
            event.versionsUuids = std::set<std::string>(versions.begin(), versions.end());
            event.masterIsTouched = false;
            event.masterType = Persistence::MediaFileTypes::image;
            event.versionsIds = ids;
        } else {
            if (reader->hasDownloadableMedias()) {
                auto downloaded = d_.steps->downloadMasterMedias(
                    DownloadMasterMediasCommand(command.catalogUrl, command.catalogMasterId));
                // A failed download is logged and the creation goes on without it.
                if (auto failed = downloaded.failureEvent()) {
                    d_.logger->warning("[ProcessCatalogMasterSaga] Could not download master media for {}",
                                       command.catalogMasterId);
                    d_.logger->warning("{}", failed->actionDescription());
                }
            }
            // The master and its structures are written together; the
            // thumbnails are made once both are in.
            MasterThumbnailsOutcome thumbnails;
            // The callback runs only once the creation has succeeded, so thumbnails stays empty
            // otherwise. It notes the uuid first, so that an error in the thumbnails or later
            // still names the master.
            auto written = d_.steps->createMasterWithStructures(
                CreateMasterCommand(command.catalogUrl, command.sourceUuid, command.catalogMasterId),
                [&](const MasterCreationSucceededEvent& created) {
                    masterUuid = created.masterUuid;
                    thumbnails = d_.steps->computeThumbnails(command.sourceUuid, command.sessionUuid,
                                                             created.masterUuid, created.versionsUuids);
                });
            std::optional<MasterCreationSucceededEvent> creation;
            // Checked in the same order as for the refresh: a failed creation first, then failed
            // structures, and last a creation that is missing without a reason.
            if (written.creation)
                creation = successOrThrow(*written.creation);
            masterUuid = written.masterUuid;
            if (!written.structures)
                throw std::logic_error("no outcome for the structures of master " + command.catalogMasterId);
            successOrThrow(*written.structures);
            if (!creation)
                throw std::logic_error("no outcome for the creation of master " + command.catalogMasterId);
            const auto& created = *creation;
            event.masterUuid = created.masterUuid;
            event.versionsUuids = created.versionsUuids;
            event.versionWithThumbnailTouchedUuids = thumbnails.touchedVersionUuids;
            // Failed thumbnails do not fail the master; they travel in the success event, next to
            // the touched ones.
            event.versionWithThumbnailFailedUuids = thumbnails.failedVersionUuids;
            event.masterIsTouched = true;
            event.masterType = created.mediaFileType;
            event.versionsIds = created.versionsIds;
            event.versionWithThumbnailTouched = thumbnails.touchedVersionIds;
            event.updatedFolders = created.updatedFolders;
        }
        auto result = Result::success(std::move(event));
        // An exception thrown while publishing is handled by the catch below, which then returns a
        // failure result instead of this one.
        publish(result);
        Shared::logCommandHandlerResult(*d_.logger, result, true);
        return result;
    } catch (const std::exception& e) {
        d_.logger->error("[ProcessCatalogMasterSaga] error in master extId: {} error: {}", command.catalogMasterId,
                         errorText(e));
        auto result = Result::failure(CatalogMasterProcessingFailedEvent(command.catalogUrl, command.sourceUuid,
                                                                         command.catalogMasterId, masterUuid,
                                                                         errorText(e), masterPath));
        // The failure has to reach the caller even if it cannot be published, so an error here is
        // dropped and the result is still logged and returned.
        try {
            publish(result);
        } catch (...) {
        }
        Shared::logCommandHandlerResult(*d_.logger, result, true);
        return result;
    }
}

// An empty return means "take another route": the record could not be read, the master is new, or
// the refresh was refused. An outcome is returned otherwise, including one whose structures
// failed, which execute turns into a failure.
std::optional<MetadataWithStructuresOutcome>
ProcessCatalogMasterSaga::refreshMetadataOnly(const ProcessCatalogMasterCommand& command) {
    std::optional<LastMasterEditAggregate> record;
    try {
        // Read here again because the record in execute is empty when the command does not ask for
        // changed masters only, even for a master that is stored.
        record = d_.existingSourceRepository->getLastMasterEditAggregate(command.sourceUuid, command.catalogMasterId);
    } catch (const std::exception& e) {
        d_.logger->warning("[ProcessCatalogMasterSaga] {} metadata-only refresh failed, processed in full: {}",
                           command.catalogMasterId, e.what());
        return std::nullopt;
    }
    if (!record || !record->internalUuid) {
        d_.logger->info("[ProcessCatalogMasterSaga] {} is new: processed in full", command.catalogMasterId);
        return std::nullopt;
    }
    auto outcome = d_.steps->refreshVersionMetadataWithStructures(RefreshVersionMetadataCommand(
        command.catalogUrl, command.sourceUuid, command.catalogMasterId, *record->internalUuid));
    if (!outcome.refresh)
        return outcome; // the structures failed: nothing was refreshed either
    if (auto failed = outcome.refresh->failureEvent()) {
        d_.logger->info("[ProcessCatalogMasterSaga] {} metadata-only refresh refused, processed in full: {}",
                        command.catalogMasterId, failed->error);
        return std::nullopt;
    }
    d_.logger->debug("[ProcessCatalogMasterSaga] {} metadata refreshed", command.catalogMasterId);
    return outcome;
}

std::optional<LastMasterEditAggregate>
ProcessCatalogMasterSaga::getExistingLastMasterEdit(const ProcessCatalogMasterCommand& command) {
    // Leaving the record out is what forces full processing: execute makes no comparison without
    // one.
    if (!command.onlyUpdateChangedMaster)
        return std::nullopt;
    return d_.existingSourceRepository->getLastMasterEditAggregate(command.sourceUuid, command.catalogMasterId);
}

// Whatever cannot be compared counts as changed: a missing record, master or version list gives
// true, so the doubt costs extra work and not a skipped update.
bool ProcessCatalogMasterSaga::shouldProcessMaster(const std::string& sourceUuid,
                                                   const std::optional<LastMasterEditAggregate>& record,
                                                   const std::string& catalogMasterId, CatalogReader& reader) {
    if (!record)
        return true;
    auto master = reader.cachedMaster(catalogMasterId);
    if (!master)
        return true;
    auto versions = reader.getVersions(master);
    if (!versions)
        return true;
    // Stays empty for a master without a path. A path whose folder lookup throws, or that has no
    // folder service to ask, gives -1, so the comparison can tell the two cases apart.
    std::optional<std::int64_t> targetFolderId;
    auto path = master->masterPath();
    if (path) {
        try {
            targetFolderId = d_.fileSystemFolderIngestionService
                                 ? d_.fileSystemFolderIngestionService->helper(sourceUuid)->getFolder(*path)
                                 : throw FileSystemFolderIngestionError::noFileSystemHelper();
        } catch (const std::exception&) {
            targetFolderId = -1;
        }
    }
    // In this log line -2 stands for an empty folder id, which keeps it distinct from the -1 of a
    // failed lookup.
    d_.logger->verbose("ProcessCatalogMasterSaga | should process master:{} existingFolder: {} targetFolderId: {}  at {} ",
                       master->uuid(), record->fsFolderId.value_or(-2), targetFolderId.value_or(-2),
                       path.value_or("nil"));
    std::vector<CatalogVersionEdit> versionEdits;
    std::string versionIds;
    for (const auto& v : *versions) {
        versionEdits.push_back(catalogVersionEdit(*v));
        versionIds += (versionIds.empty() ? "" : "|") + v->uuid();
    }
    bool answer = record->needsProcessing(catalogMasterEditState(*master), versionEdits, targetFolderId);
    d_.logger->verbose("ProcessCatalogMasterSaga | should process master:{} versions:{} -> {}", master->uuid(),
                       versionIds, answer ? "true" : "false");
    return answer;
}

std::shared_ptr<CatalogReader>
ProcessCatalogMasterSaga::getCatalogReaderAndCreateSourceAggregate(const ProcessCatalogMasterCommand& command) {
    auto& semaphores = WaitingSemaphoresPerSource::shared();
    // The cache is looked up while holding the source's semaphore, so that two commands of one
    // source do not both find it empty and rebuild the reader at once. The paths below signal it
    // again before they leave.
    semaphores.waitFor(command.sourceUuid);
    if (auto reader = d_.catalogReaderCache->catalogReader(command.catalogUrl)) {
        d_.logger->verbose("ProcessCatalogMasterSaga | get existing catalogReader");
        semaphores.signal(command.sourceUuid);
        return reader;
    }
    try {
        // The semaphore stays held until the recovery returns, that is, until the wait at its end
        // is over. Other commands of this source stay blocked meanwhile.
        auto reader = crashRecoveryReload(command);
        semaphores.signal(command.sourceUuid);
        return reader;
    } catch (const std::exception& e) {
        d_.logger->error("ProcessCatalogMasterSaga | Error in crash recovery: {}", e.what());
        semaphores.signal(command.sourceUuid);
        throw;
    }
}

// Rebuilds the reader and the source after an interruption. The order matters: waiting messages
// are held back first, then the source and its structures are written, and only then are masters
// read and their messages released, so that no released command runs ahead of its source.
std::shared_ptr<CatalogReader> ProcessCatalogMasterSaga::crashRecoveryReload(const ProcessCatalogMasterCommand& command) {
    auto source = d_.sharedSourceRepository->sourceByUuid(command.sourceUuid);
    if (!source)
        throw ProcessCatalogMasterSagaError::noCachedCatalogHelper();
    auto reader = d_.catalogReaderFactory->createCatalogReader(command.sessionUuid, *source);
    if (!reader)
        throw ProcessCatalogMasterSagaError::noCachedCatalogHelper();

    // Pending messages are included, so those held back by a recovery that was itself interrupted
    // are picked up again.
    auto messages = d_.messageQueue->messagesName(std::string(ProcessCatalogMasterCommand::qualifiedTypeName),
                                                  {MessageStatus::ready, MessageStatus::pending, MessageStatus::locked},
                                                  command.sessionUuid);
    // Oldest first, because the first message of a master is the one kept further down and later
    // ones are cancelled. The stable sort leaves messages with equal dates in the order the queue
    // gave.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Message& a, const Message& b) { return a.creationDate < b.creationDate; });
    std::vector<std::string> externalIds;
    std::set<std::string> lockedUuids;
    std::set<std::string> lockedExternalIds;
    std::vector<std::string> held;
    for (const auto& m : messages) {
        if (m.entityUuid)
            externalIds.push_back(*m.entityUuid);
        // Locked messages are already taken by a worker, so they are not held back. The recovery
        // waits for their masters instead.
        if (m.status == MessageStatus::locked) {
            lockedUuids.insert(m.uuid);
            if (m.entityUuid)
                lockedExternalIds.insert(*m.entityUuid);
        }
        // This command's own message is left out, since it is the one being run.
        if (m.status == MessageStatus::ready && m.uuid != command.uuid)
            held.push_back(m.uuid);
    }
    d_.messageQueue->updateStatus(held, MessageStatus::pending);
    d_.logger->debug("ProcessCatalogMasterSaga | update Messages {}", held.size());

    // The source is loaded for the masters that still have messages, not for the whole catalog.
    CreateSourceCommand createSource(*source, LoadOptions::WithExternalIds(externalIds), command.sessionUuid);
    createSource.preservesReferenceDate = false;
    successOrThrow(d_.steps->createSource(createSource));
    successOrThrow(d_.steps->createSourceStructures(
        CreateSourceStructuresCommand(source->internalUuid(), RecordsUpdateModes<std::string>::all())));
    d_.logger->debug("ProcessCatalogMasterSaga | rerun source command handlers");

    if (!reader->loadForMasterReading(externalIds))
        throw CatalogReaderFactoryError::couldNotReadCatalog(*source, command.sessionUuid);
    // The set drops repeated ids: messages for m1, m1 and m2 ask for two masters, while the count
    // logged below is three.
    auto [stream, cancellable] =
        reader->readAllCatalogMasters(std::set<std::string>(externalIds.begin(), externalIds.end()));
    (void)cancellable;
    d_.logger->debug("ProcessCatalogMasterSaga | reload the catalog reader and start to parse all {} masters",
                     externalIds.size());

    // Messages are added in their sorted order, so the front of a group is its oldest message.
    std::map<std::string, std::vector<Message>> groups;
    for (const auto& m : messages)
        if (m.entityUuid)
            groups[*m.entityUuid].push_back(m);

    struct Reparsing {
        std::promise<void> resumed;
        bool isResumed = false;
        // A promise can be fulfilled once, and a second set_value would throw. The thread calls
        // this repeatedly, after each handled master once no locked message is left and again at
        // its end. The flag needs no lock because that thread is its only user.
        void resume() {
            if (!isResumed) {
                isResumed = true;
                resumed.set_value();
            }
        }
    };
    auto state = std::make_shared<Reparsing>();
    auto waiting = state->resumed.get_future();
    auto done = std::make_shared<std::promise<void>>();
    // Becomes ready when the thread has finished, leftovers included, which can be well after this
    // method has returned.
    parsingTask_ = done->get_future().share();
    auto queue = d_.messageQueue;
    auto logger = d_.logger;
    const auto catalogUrl = command.catalogUrl;
    const auto sourceUuid = command.sourceUuid;
    // The thread is detached and may outlive this saga, so it captures copies and shared pointers
    // and not the saga itself.
    std::thread([state, done, queue, logger, reader, groups = std::move(groups), locked = std::move(lockedUuids),
                 stream = std::move(stream), messages, catalogUrl, sourceUuid]() mutable {
        try {
            while (auto next = stream.next()) {
                const auto& master = *next;
                // Stored before its message is released, because the resumed command looks the
                // master up in the reader at once.
                reader->storeMaster(master);
                auto group = groups.find(master->uuid());
                if (group == groups.end() || group->second.empty())
                    continue;
                const auto& first = group->second.front();
                // erase returns 0 when the message was not locked; it was held back and now
                // becomes ready again. A locked one is already running and is just struck off the
                // set being waited for.
                if (locked.erase(first.uuid) == 0) {
                    queue->updateStatus({first.uuid}, MessageStatus::ready);
                    logger->verbose("ProcessCatalogMasterSaga | resume message {} for master {}", first.uuid,
                                    master->uuid());
                }
                // With two locked messages, the wait goes on after the first one's master and ends
                // after the second's. With none locked, the first master that has a message ends
                // it.
                if (locked.empty())
                    state->resume();
                // Starts at 1 to spare the oldest message. Of three messages for one master, the
                // last two are cancelled, so the master is processed once.
                for (std::size_t i = 1; i < group->second.size(); ++i) {
                    const auto& dup = group->second[i];
                    locked.erase(dup.uuid);
                    if (auto current = queue->message(dup.uuid))
                        queue->finish(*current, MessageStatus::cancelled, std::nullopt, current->runner);
                    logger->debug("ProcessCatalogMasterSaga | cancel double message {} for master {}", dup.uuid,
                                  master->uuid());
                }
                // What remains in groups after the loop are the masters that were not read again,
                // and their messages are failed below.
                groups.erase(group);
            }
            logger->info("ProcessCatalogMasterSaga | Reparsed master within this crash recovery");
        } catch (const std::exception& e) {
            logger->severe("ProcessCatalogMasterSaga | Error in re-parsing catalog: {}", e.what());
        }
        // Runs after a reading error too, and in its own try, so that a problem here cannot keep
        // the two signals below from being given.
        try {
            std::vector<Message> left;
            for (const auto& [id, group] : groups)
                left.insert(left.end(), group.begin(), group.end());
            failUnresumed(*queue, left, catalogUrl, sourceUuid);
        } catch (const std::exception& e) {
            logger->severe("ProcessCatalogMasterSaga | Error in re-parsing catalog: {}", e.what());
        }
        // Ends the wait even if reading failed or a locked message's master did not turn up;
        // without it the caller could block forever. The command of such a master then fails in
        // execute because the master is not cached.
        state->resume();
        done->set_value();
    }).detach();

    // Returns as soon as the locked messages have their masters; the thread goes on reading and
    // releasing the others in the background.
    waiting.wait();
    d_.logger->debug("ProcessCatalogMasterSaga | build new existing catalogReader, we start to reparse all pending masters!");
    return reader;
}

} // namespace SourceIngestion
