/*
 * Brings the stored catalog in line with one batch of file-system changes in a folder source. Runs
 * of the same source are serialised, and each works on its own copy of the command: it corrects
 * reports that contradict the disk or the stored state, takes out changes explained by announced
 * writes and sorts the rest by kind of work. Folder creation, moves, deletions and re-reading
 * follow in that order, and the first three keep the shared folder index current for the steps
 * after them. The outcome is a success event with the changed ids or a failure event with the
 * error text.
 */
#include "SourceIngestion/CatalogSync/Saga/ApplyCatalogChangesSaga.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "CatalogKit/Catalogs/FileSystem/FSFileIdentity.h"
#include "CatalogKit/Utils/FileAttributes.h"
#include "Core/FSMonitor/FSChangeSet.h"
#include "Core/PathHelpers/PathText.h"
#include "Core/TimeTracker/TimeTracker.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Log/Logger.h"
#include "Shared/CQRS/LogCommandHandlerResult.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteLedger.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "SourceIngestion/FileSystemFolders/FileSystemFoldersService.h"

namespace SourceIngestion {

using Core::FileMove;
using Persistence::Source;
namespace fs = std::filesystem;

namespace {

const std::string kSaga = "[ApplyCatalogChangesSaga] | RealTime | ";
const std::string kExecution = "[ApplyCatalogChangesSaga execution] | RealTime | ";

std::string folderOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

std::string lastComponent(const std::string& path) {
    return fs::path(path).filename().string();
}

// Only a definite "no such item" counts as gone: an unreadable folder above
// the path is a doubt, and a doubt deletes nothing.
bool existsOnDisk(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is missing still counts as
    // existing.
    auto type = fs::symlink_status(path, ec).type();
    // Absence can arrive as an error code as well as a file type, so both are tested.
    // not_a_directory arises when something above the path is now a plain file: /a/b cannot exist
    // once /a is a file.
    if (ec)
        return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
    return type != fs::file_type::not_found;
}

template <typename T> void removeAll(std::vector<T>& list, const std::set<T>& unwanted) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const T& v) { return unwanted.count(v) > 0; }),
               list.end());
}

// Searches the list from the start and keeps its order, so a path that was already reported is not
// listed twice after reclassification.
template <typename T> void appendUnlessPresent(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

std::string seconds(const Core::TimeTracker& tracker) {
    auto value = tracker.duration(std::chrono::steady_clock::now());
    // A tracker without a duration is formatted as -1.0, so logging needs no special case.
    return Core::TimeTracker::formatSeconds(value.value_or(-1.0));
}

std::string description(const std::vector<std::string>& paths) {
    return Core::FSMonitorText::list(paths);
}

std::string description(const std::set<std::string>& paths) {
    return Core::FSMonitorText::list(std::vector<std::string>(paths.begin(), paths.end()));
}

// Runs of one source wait for each other; runs of different sources do not.
std::shared_ptr<std::mutex> sourceLock(const std::string& sourceUuid) {
    // guard protects just the map and is released on return. The caller locks the source's own
    // mutex afterwards, so a long run of one source does not hold up the lookup for another.
    static std::mutex guard;
    static std::map<std::string, std::weak_ptr<std::mutex>> locks;
    std::lock_guard lock(guard);
    // The map holds mutexes weakly; the running callers own them. While one run holds or awaits
    // the mutex, a second caller gets the same one. After the last has let go, the entry has
    // expired and the next caller puts a new mutex in its place.
    auto& weak = locks[sourceUuid];
    auto existing = weak.lock();
    if (!existing) {
        existing = std::make_shared<std::mutex>();
        weak = existing;
    }
    return existing;
}

} // namespace

// MARK: Errors

ApplyCatalogChangesSaga::Errors ApplyCatalogChangesSaga::Errors::invalidSource(const std::string& atUrl) {
    // These factories put the case name and its argument into the text, because the text is what
    // reaches the failure event: run catches the exception and passes on what().
    return Errors("invalidSource(atUrl: " + atUrl + ")");
}
ApplyCatalogChangesSaga::Errors ApplyCatalogChangesSaga::Errors::cantCreateFolderNode(const std::string& atPath) {
    return Errors("cantCreateFolderNode(atPath: " + atPath + ")");
}
ApplyCatalogChangesSaga::Errors ApplyCatalogChangesSaga::Errors::cantCreateFolder(const std::string& atPath) {
    return Errors("cantCreateFolder(atPath: " + atPath + ")");
}
ApplyCatalogChangesSaga::Errors ApplyCatalogChangesSaga::Errors::cantFindAFolderForMove(const FileMove& fileMove) {
    return Errors("cantFindAFolderForMove(fileMove: " + fileMove.description() + ")");
}
ApplyCatalogChangesSaga::Errors ApplyCatalogChangesSaga::Errors::cantFindAFolderForPath(const std::string& atPath) {
    return Errors("cantFindAFolderForPath(atPath: " + atPath + ")");
}
ApplyCatalogChangesSaga::Errors ApplyCatalogChangesSaga::Errors::hasDeleteSource(const std::string& atUrl) {
    return Errors("hasDeleteSource(atUrl: " + atUrl + ")");
}
ApplyCatalogChangesSaga::Errors ApplyCatalogChangesSaga::Errors::ingestionSessionFailed(const std::string& error) {
    return Errors("ingestionSessionFailed(error: " + error + ")");
}
ApplyCatalogChangesSaga::Errors ApplyCatalogChangesSaga::Errors::emptyEventPublisher() {
    return Errors("emptyEventPublisher");
}

// MARK: Run

ApplyCatalogChangesSaga::ApplyCatalogChangesSaga(ApplyCatalogChangesDependencies dependencies)
    : d_(std::move(dependencies)) {}

void ApplyCatalogChangesSaga::debug(const std::string& text) const {
    if (d_.logger)
        d_.logger->logMessage(Platform::LogLevel::debug, text);
}
void ApplyCatalogChangesSaga::info(const std::string& text) const {
    if (d_.logger)
        d_.logger->logMessage(Platform::LogLevel::info, text);
}
void ApplyCatalogChangesSaga::error(const std::string& text) const {
    if (d_.logger)
        d_.logger->logMessage(Platform::LogLevel::error, text);
}

std::optional<FileSystemFolderNode> ApplyCatalogChangesSaga::folderNode(std::int64_t sourceId,
                                                                         const std::string& path) const {
    return d_.filesystemFoldersService->node(sourceId, path);
}

// Gives nothing when the source's url has no file path or the root's identity cannot be read.
// Callers read it once and hand it to getNodeInformations for each path.
std::optional<std::string> ApplyCatalogChangesSaga::rootDevice(const Source& source) const {
    auto root = Persistence::FileURL::path(source.url);
    if (!root)
        return std::nullopt;
    if (auto identity = CatalogKit::readNodeIdentity(*root))
        return identity->device;
    return std::nullopt;
}

ApplyCatalogChangesSaga::Result ApplyCatalogChangesSaga::execute(const ApplyCatalogChangesCommand& command) {
    // The shared pointer is declared before the guard and so outlives it: the mutex is unlocked
    // before its last owner can release it.
    auto lock = sourceLock(command.source.internalUuid());
    std::lock_guard runOfThisSource(*lock);
    return run(command);
}

// Rewrites the lists of the command in place so that later steps can take them at face value. The
// caller must have checked that source.id is set, and the folder index must be loaded, since the
// decisions rest on folderNode.
void ApplyCatalogChangesSaga::reclassify(ApplyCatalogChangesCommand& c) {
    const auto sourceId = *c.source.id;
    // Folders reported as added or touched that are gone but known: deleted.
    std::set<std::string> candidates(c.addedHierarchies.begin(), c.addedHierarchies.end());
    candidates.insert(c.touchedFolders.begin(), c.touchedFolders.end());
    candidates.insert(c.addedFolders.begin(), c.addedFolders.end());
    std::vector<std::string> phantoms;
    for (const auto& path : candidates)
        if (!existsOnDisk(path) && folderNode(sourceId, path))
            phantoms.push_back(path);
    if (!phantoms.empty()) {
        info(kSaga + "reclassifying " + std::to_string(phantoms.size()) +
             " phantom added/touched folder(s) as deletions (FSMonitor compensation): " + description(phantoms));
        for (const auto& p : phantoms)
            appendUnlessPresent(c.deletedFolders, p);
        // The path must leave the added and touched lists too. Otherwise computeFoldersToCreate
        // would still pick it up from addedFolders or addedHierarchies although it is being
        // deleted.
        const std::set<std::string> gone(phantoms.begin(), phantoms.end());
        removeAll(c.addedHierarchies, gone);
        removeAll(c.addedFolders, gone);
        removeAll(c.touchedFolders, gone);
    }
    // Folder renames from a folder never known: a new folder tree.
    std::vector<FileMove> unknownFolders;
    for (const auto& move : c.renamedFolders)
        if (!folderNode(sourceId, move.from))
            unknownFolders.push_back(move);
    if (!unknownFolders.empty()) {
        std::vector<std::string> targets;
        std::set<std::string> froms;
        for (const auto& m : unknownFolders) {
            targets.push_back(m.to);
            froms.insert(m.from);
        }
        info(kSaga + "reclassifying " + std::to_string(unknownFolders.size()) +
             " unknown-origin folder rename(s) as add(s): " + description(targets));
        // Matching by origin removes just the moves collected above, because whether a move is
        // unknown depends on its origin alone.
        c.renamedFolders.erase(std::remove_if(c.renamedFolders.begin(), c.renamedFolders.end(),
                                              [&](const FileMove& m) { return froms.count(m.from) > 0; }),
                               c.renamedFolders.end());
        for (const auto& to : targets) {
            // Both lists are needed: addedFolders gets the folder itself created, and
            // addedHierarchies gets its contents walked and read in run. For a move from unknown
            // /x/trip to /photos/trip, /photos/trip ends up in both.
            appendUnlessPresent(c.addedFolders, to);
            appendUnlessPresent(c.addedHierarchies, to);
        }
    }
    // File renames whose origin the integrity record does not hold: additions.
    std::vector<FileMove> unknownFiles;
    for (const auto& move : c.renamedFiles) {
        // The origin counts as known if its folder is in the index, that folder has a nodeUuid and
        // the record holds an active file of that name. If /photos/a.tmp has no such record and is
        // renamed to /photos/a.jpg, then a.jpg becomes an added file.
        auto dir = folderNode(sourceId, folderOf(move.from));
        if (!dir || !dir->nodeUuid ||
            !d_.store->activeFinderFile(c.source.internalUuid(), *dir->nodeUuid, lastComponent(move.from)))
            unknownFiles.push_back(move);
    }
    if (!unknownFiles.empty()) {
        std::vector<std::string> targets;
        std::set<std::string> froms;
        for (const auto& m : unknownFiles) {
            targets.push_back(m.to);
            froms.insert(m.from);
        }
        info(kSaga + "reclassifying " + std::to_string(unknownFiles.size()) +
             " unknown-origin file rename(s) as add(s): " + description(targets));
        c.renamedFiles.erase(std::remove_if(c.renamedFiles.begin(), c.renamedFiles.end(),
                                            [&](const FileMove& m) { return froms.count(m.from) > 0; }),
                             c.renamedFiles.end());
        for (const auto& to : targets)
            appendUnlessPresent(c.addedFiles, to);
    }
}

// Takes the paths explained by announced writes out of the touched and added files and returns the
// explanation for ingestExplainedChanges. An empty result means that the whole batch is handled as
// outside changes and its lists are untouched.
std::optional<RealtimeExplanation> ApplyCatalogChangesSaga::discountAnnouncedWrites(ApplyCatalogChangesCommand& c) {
    if (!d_.announcedWriteReconciler)
        return std::nullopt;
    // Computed after reclassify, which may have turned touches or renames into deletions and
    // additions. Touched folders alone do not make a batch structural.
    const bool structural = !c.renamedFiles.empty() || !c.renamedFolders.empty() || !c.deletedFiles.empty() ||
                            !c.deletedFolders.empty() || !c.addedFolders.empty() || !c.addedHierarchies.empty();
    std::optional<RealtimeExplanation> explanation;
    try {
        explanation = d_.announcedWriteReconciler->explainRealtimeChanges(
            c.source, std::set<std::string>(c.touchedFiles.begin(), c.touchedFiles.end()),
            std::set<std::string>(c.addedFiles.begin(), c.addedFiles.end()), structural);
    } catch (const std::exception& e) {
        // Announced writes fail soft: the batch takes its full course.
        if (d_.logger)
            d_.logger->logMessage(Platform::LogLevel::warning, "[ZelmoLink] '" + c.source.name + "': " + e.what());
        return std::nullopt;
    }
    if (!explanation)
        return std::nullopt;
    info("[ZelmoLink] | RealTime | '" + c.source.name + "': " + std::to_string(explanation->metadataOnlyMasterPaths.size()) +
         " master(s) touched by announced writes only");
    removeAll(c.touchedFiles, explanation->explainedPaths);
    removeAll(c.addedFiles, explanation->explainedPaths);
    return explanation;
}

void ApplyCatalogChangesSaga::ingestExplainedChanges(const RealtimeExplanation& explanation, const Source& source) {
    // New sidecars are recorded before the pass that reads them.
    d_.announcedWriteReconciler->recordIntegrity(explanation.newSideCarPaths, source);
    std::set<std::string> paths = explanation.metadataOnlyMasterPaths;
    // Of the explained paths, sidecars are added to the masters; other explained paths are read
    // again just when they are among metadataOnlyMasterPaths.
    for (const auto& p : explanation.explainedPaths)
        if (CatalogKit::isSidecarFile(p))
            paths.insert(p);
    reingest(source, std::vector<std::string>(paths.begin(), paths.end()), true);
    // Comes last because reingest throws when its pass fails: the matches are then not marked as
    // applied.
    if (d_.announcedWriteLedger)
        d_.announcedWriteLedger->markApplied(explanation.matches);
}

ApplyCatalogChangesSaga::Result ApplyCatalogChangesSaga::run(ApplyCatalogChangesCommand c) {
    // Refers into this run's own copy of the command. The steps below change its lists but leave
    // c.source alone, so the reference holds throughout.
    const auto& source = c.source;
    std::optional<Core::TimeTracker> timer;
    // Ends a run with a failure result. An error while publishing is logged and swallowed so that
    // the caller still gets the original failure. The timer is optional because the publisher
    // check below can fail before it exists.
    auto fail = [&](const std::string& text) {
        if (timer) {
            timer->stop();
            timer->logDuration(Platform::LogLevel::debug, std::nullopt);
        }
        auto result = Result::failure(CatalogChangesAppliedFailureEvent(source, text));
        try {
            publish(result);
        } catch (const std::exception& e) {
            error(kSaga + "the failure event could not be published: " + e.what());
        }
        if (d_.logger)
            Shared::logCommandHandlerResult(*d_.logger, result, false);
        return result;
    };
    // Checked before any work, since reingest waits for its answer through this same delegate.
    if (!eventPublisherDelegate)
        return fail(Errors::emptyEventPublisher().what());
    try {
        timer.emplace("ApplyCatalogChangesSaga execution | RealTime");
        timer->start();
        // The index has to be filled before reclassify: with an empty index, known folders would
        // look unknown and their renames would turn into additions.
        if (d_.filesystemFoldersService->shouldLoad())
            d_.filesystemFoldersService->loadIfNeeded();
        // Without an id this step is skipped, and computeFilesUpdates then throws invalidSource,
        // which ends in the failure event.
        if (source.id)
            reclassify(c);
        // Must precede computeFilesUpdates, otherwise explained sidecars and masters would also
        // enter the ordinary re-reading.
        auto explanation = discountAnnouncedWrites(c);

        auto updates = computeFilesUpdates(c);
        debug(kSaga + "folders: " + std::to_string(c.deletedFolders.size()) + " deleted, " +
              std::to_string(updates.foldersToCreate.size()) + " added, " + std::to_string(c.renamedFolders.size()) +
              " moved");
        debug(kExecution + "computed files updates: " + seconds(*timer));

        // Trailing slashes are removed on both sides so that /photos/ and /photos match. A url
        // without a file path is compared as it stands.
        const auto rootPath = Persistence::FileURL::path(source.url);
        const auto root = Core::PathText::removingTrailingSlashes(rootPath ? rootPath->string() : source.url);
        // A missing root stops the batch before the first folder is written, so that its loss does
        // not delete the source's whole content. reclassify can also put the root into this list,
        // if it was reported as touched and is gone.
        for (const auto& folder : c.deletedFolders)
            if (Core::PathText::removingTrailingSlashes(folder) == root)
                throw Errors::hasDeleteSource(source.url);

        // Additions come before moves because a move may lead into a folder created here and needs
        // its node in the index. Moves come before deletions so that a folder moved out of a
        // deleted one is no longer in the subtree being deleted.
        std::vector<FileSystemFolderInfo> addedFolders, movedFolders;
        if (!updates.foldersToCreate.empty())
            for (const auto& node : addFoldersEntities(source, updates.foldersToCreate)) {
                FileSystemFolderInfo info;
                info.folderId = node.folderId;
                info.parentId = node.parentFolderId;
                info.name = node.name;
                info.sourceId = node.sourceId;
                addedFolders.push_back(info);
            }
        debug(kExecution + "added " + std::to_string(addedFolders.size()) + " folders: " + seconds(*timer));

        std::vector<MovedMaster> movedMasters;
        if (!updates.movedMediaFiles.empty() || !updates.movedSideCars.empty() || !c.renamedFolders.empty()) {
            auto [rows, masters] = moveFilesEntities(source, c.renamedFolders, updates.movedMediaFiles,
                                                     updates.movedSideCars);
            for (const auto& row : rows) {
                // The result needs a folder id, so a row without one is left out of the event.
                if (!row.id)
                    continue;
                FileSystemFolderInfo info;
                info.folderId = *row.id;
                info.parentId = row.parentId;
                info.name = row.name;
                info.sourceId = row.sourceId;
                movedFolders.push_back(info);
            }
            movedMasters = std::move(masters);
        }
        debug(kExecution + "move " + std::to_string(movedMasters.size()) + " masters: " + seconds(*timer));

        std::vector<std::int64_t> deletedFolderIds;
        std::vector<DeletedMaster> deletedMasters;
        if (!updates.deletedMediaFiles.empty() || !updates.deletedSideCars.empty() || !c.deletedFolders.empty())
            std::tie(deletedFolderIds, deletedMasters) =
                deleteFilesEntities(source, c.deletedFolders, updates.deletedMediaFiles, updates.deletedSideCars);
        debug(kExecution + "delete " + std::to_string(deletedMasters.size()) + " masters: " + seconds(*timer));

        // The files to read again, with every file and folder of added trees.
        std::set<std::string> paths = updates.filesToReingest;
        paths.insert(updates.touchedSideCars.begin(), updates.touchedSideCars.end());
        paths.insert(c.addedFiles.begin(), c.addedFiles.end());
        std::set<std::string> newSubfolders;
        for (const auto& hierarchy : c.addedHierarchies) {
            std::error_code ec;
            // The error_code forms end the walk of this tree without throwing, for instance when
            // the folder has vanished meanwhile. The iterator yields the contents of the
            // hierarchy, not its top folder.
            for (fs::recursive_directory_iterator it(hierarchy, fs::directory_options::skip_permission_denied, ec), end;
                 !ec && it != end; it.increment(ec)) {
                const auto path = it->path().string();
                if (it->is_directory(ec))
                    newSubfolders.insert(path);
                paths.insert(path);
            }
        }
        const bool hasIngestibleFile = std::any_of(paths.begin(), paths.end(), [](const std::string& p) {
            return CatalogKit::isMediaFile(p) || CatalogKit::isSidecarFile(p);
        });
        std::set<std::string> foldersToIngest;
        // Both ranges must be sorted, which std::set ensures. With /p/new as the added tree,
        // /p/new/sub inside it and {/p/new} in foldersToCreate, the difference is {/p/new/sub}: a
        // folder addFoldersEntities has not created.
        std::set_difference(newSubfolders.begin(), newSubfolders.end(), updates.foldersToCreate.begin(),
                            updates.foldersToCreate.end(), std::inserter(foldersToIngest, foldersToIngest.end()));
        ReingestionResult ingestion;
        // An added text file alone thus starts no pass, while a new subfolder does even if it
        // holds no media.
        if (!hasIngestibleFile && foldersToIngest.empty()) {
            if (!paths.empty())
                info(kSaga + std::to_string(paths.size()) +
                     " changed path(s) but nothing to ingest, skipping the worker session");
        } else {
            ingestion = reingest(source, std::vector<std::string>(paths.begin(), paths.end()));
        }

        // Explained changes get their own metadata-only pass after the ordinary one, so a master
        // with outside changes is not reduced to a metadata read.
        if (explanation)
            ingestExplainedChanges(*explanation, source);
        // A batch wholly explained by announced writes leaves both the ingestion mark and the
        // snapshot date where they were.
        if (!explanation || !explanation->explainsWholeBatch) {
            d_.sourceService->markFolderSourceIngested(source);
            if (d_.store)
                d_.store->advanceIntegritySnapshotDate(source.internalUuid());
        }
        debug(kExecution + "ingest in " + seconds(*timer));

        CatalogChangesAppliedSuccessEvent event(source, addedFolders, movedFolders, deletedFolderIds, movedMasters,
                                                deletedMasters, ingestion.modifiedMastersUuids,
                                                ingestion.modifiedVersionUuids,
                                                ingestion.modifiedThumbnailsVersionUuids);
        // The cache is refreshed before the event goes out, so a listener reacting to the event
        // comes after the update.
        if (d_.directCacheService)
            d_.directCacheService->updateCache(source.internalUuid(), "CatalogChangesAppliedSuccessEvent");
        auto result = Result::success(std::move(event));
        publish(result);
        timer->stop();
        timer->logDuration(Platform::LogLevel::debug, std::nullopt);
        if (d_.logger)
            Shared::logCommandHandlerResult(*d_.logger, result, false);
        return result;
    } catch (const std::exception& e) {
        // fail just reports. Steps finished before the exception are not undone here; a later run
        // passes over folders that addFoldersEntities already finds in the index.
        return fail(e.what());
    }
}

// MARK: Files updates

FilesUpdates ApplyCatalogChangesSaga::computeFilesUpdates(const ApplyCatalogChangesCommand& c) {
    // Sorts the corrected command into one set per kind of work and writes nothing, so the lookups
    // below see the catalog as it was before the batch.
    if (!c.source.id)
        throw Errors::invalidSource(c.source.url);
    const auto sourceId = *c.source.id;
    FilesUpdates u;
    u.foldersToCreate = computeFoldersToCreate(c, sourceId);
    std::vector<std::string> deletedSideCars;
    for (const auto& path : c.deletedFiles) {
        if (CatalogKit::isMediaFile(path))
            u.deletedMediaFiles.insert(path);
        if (CatalogKit::isSidecarFile(path))
            deletedSideCars.push_back(path);
    }
    std::vector<FileMove> movedSideCars;
    for (const auto& move : c.renamedFiles) {
        // Media is judged by the new name and sidecars by the old one. A temporary file renamed to
        // a photo's name is thus a media move, and a sidecar renamed to something else still leads
        // back to the master it belonged to.
        if (CatalogKit::isMediaFile(move.to))
            u.movedMediaFiles.insert(move);
        if (CatalogKit::isSidecarFile(move.from))
            movedSideCars.push_back(move);
    }
    // An added sidecar counts as touched, because it can change a master that already exists
    // beside it.
    for (const auto* list : {&c.touchedFiles, &c.addedFiles})
        for (const auto& path : *list)
            if (CatalogKit::isSidecarFile(path))
                u.touchedSideCars.insert(path);
    // Deleted sidecars join the lookup as well: the master that lost its sidecar has to be read
    // again.
    std::set<std::string> sideCars = u.touchedSideCars;
    sideCars.insert(deletedSideCars.begin(), deletedSideCars.end());
    u.filesToReingest = computeTouchedFiles(c, sourceId, sideCars, u.deletedMediaFiles, movedSideCars,
                                            u.movedMediaFiles);
    debug(kSaga + "computeFilesUpdates:  " + std::to_string(u.filesToReingest.size()) + " touched, " +
          std::to_string(u.deletedMediaFiles.size()) + " to delete, " + std::to_string(u.movedMediaFiles.size()) +
          " to move, " + std::to_string(c.addedFiles.size()) + " added");
    u.deletedSideCars = std::set<std::string>(deletedSideCars.begin(), deletedSideCars.end());
    u.movedSideCars = std::set<FileMove>(movedSideCars.begin(), movedSideCars.end());
    return u;
}

// Finds the folders that need a row before files can be filed under them: the reported ones and
// the unknown folders above added files. Of an added hierarchy just the top is listed; run handles
// its subfolders when it walks the tree.
std::set<std::string> ApplyCatalogChangesSaga::computeFoldersToCreate(const ApplyCatalogChangesCommand& c,
                                                                      std::int64_t sourceId) {
    std::set<std::string> folders(c.addedFolders.begin(), c.addedFolders.end());
    folders.insert(c.addedHierarchies.begin(), c.addedHierarchies.end());
    // Keeps the climb from being repeated for each file of a folder. Reported folders start as
    // visited, so files directly inside them begin no climb.
    std::set<std::string> visited(c.addedFolders.begin(), c.addedFolders.end());
    auto hidden = [](const std::string& dir) {
        auto name = lastComponent(dir);
        return !name.empty() && name[0] == '.';
    };
    for (const auto& file : c.addedFiles) {
        // Files that are neither media nor sidecars do not cause folders to be created.
        if (!CatalogKit::isSidecarFile(file) && !CatalogKit::isMediaFile(file))
            continue;
        auto dir = folderOf(file);
        if (hidden(dir) || visited.count(dir))
            continue;
        // Climbs until it meets a known folder. With /p known and /p/a/b/c.jpg added, /p/a/b and
        // /p/a are inserted and the loop stops at /p; a second file /p/a/d.jpg is then skipped
        // because /p/a is visited.
        while (true) {
            const bool known = folderNode(sourceId, dir).has_value();
            visited.insert(dir);
            // The last two tests are needed to end the loop: the parent of "/" is "/" again, and a
            // relative path ends in an empty one.
            if (known || hidden(dir) || folders.count(dir) || dir.empty() || dir == "/")
                break;
            folders.insert(dir);
            dir = folderOf(dir);
        }
    }
    return folders;
}

// Gathers the media files to read again: those touched directly, the masters of changed or deleted
// sidecars, the masters whose sidecar moved away, and moved files that landed on a name already
// recorded.
std::set<std::string> ApplyCatalogChangesSaga::computeTouchedFiles(const ApplyCatalogChangesCommand& c,
                                                                   std::int64_t sourceId,
                                                                   const std::set<std::string>& sideCars,
                                                                   const std::set<std::string>& deletedMediaFiles,
                                                                   const std::vector<FileMove>& movedSideCars,
                                                                   const std::set<FileMove>& movedMediaFiles) {
    (void)deletedMediaFiles;
    std::set<std::string> touched;
    for (const auto& path : c.touchedFiles)
        if (CatalogKit::isMediaFile(path))
            touched.insert(path);
    // Pairs each path with its folder's id, as the store's lookup requires. Paths in folders the
    // index does not know drop out.
    auto withFolders = [&](const std::vector<std::string>& paths) {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const auto& p : paths)
            if (auto node = folderNode(sourceId, folderOf(p)))
                out.emplace_back(p, node->folderId);
        return out;
    };
    if (!sideCars.empty()) {
        // A master deleted in the same batch is not read again: if a photo and its sidecar vanish
        // together, the photo stays in the deletion set alone.
        const std::set<std::string> deleted(c.deletedFiles.begin(), c.deletedFiles.end());
        for (auto& path : d_.store->masterPathsForSideCars(
                 c.source, withFolders(std::vector<std::string>(sideCars.begin(), sideCars.end()))))
            if (!deleted.count(path))
                touched.insert(path);
    }
    // The lookup uses the old places, where the store still has the masters. If just the sidecar
    // of /p/a.jpg moves to /q, /p/a.jpg is read again; if the photo moves along, its old path is
    // left out because nothing is there any more.
    if (!movedSideCars.empty()) {
        std::set<std::string> froms;
        for (const auto& m : movedSideCars)
            froms.insert(m.from);
        std::set<std::string> movedMedia;
        for (const auto& m : c.renamedFiles)
            if (CatalogKit::isMediaFile(m.from))
                movedMedia.insert(m.from);
        for (auto& path :
             d_.store->masterPathsForSideCars(c.source, withFolders(std::vector<std::string>(froms.begin(), froms.end()))))
            if (!movedMedia.count(path))
                touched.insert(path);
    }
    // The moves are not stored yet, so an active record at the target belongs to an earlier file.
    // When a.jpg is renamed over a recorded b.jpg, b.jpg now has other content and must be read
    // again.
    for (const auto& move : movedMediaFiles) {
        auto dir = folderNode(sourceId, folderOf(move.to));
        if (dir && dir->nodeUuid &&
            d_.store->activeFinderFile(c.source.internalUuid(), *dir->nodeUuid, lastComponent(move.to)))
            touched.insert(move.to);
    }
    return touched;
}

// MARK: Folders and moves

std::optional<NodeInformation> ApplyCatalogChangesSaga::getNodeInformations(const std::string& atPath,
                                                                            const std::optional<std::string>& rootDevice) {
    auto identity = CatalogKit::readNodeIdentity(atPath, rootDevice);
    // An empty nodeUuid counts as no identity, since the records are keyed by it. New folders and
    // moved folders or media files then fail the batch, while a moved sidecar is skipped.
    if (!identity || identity->nodeUuid.empty())
        return std::nullopt;
    return NodeInformation{identity->nodeUuid, identity->creationDate, identity->attributeModificationDate,
                           identity->contentModificationDate};
}

std::vector<FileSystemFolderNode> ApplyCatalogChangesSaga::addFoldersEntities(const Source& source,
                                                                              const std::set<std::string>& folderPaths) {
    if (!source.id)
        throw Errors::invalidSource(source.url);
    const auto sourceId = *source.id;
    const auto device = rootDevice(source);
    std::vector<FileSystemFolderNode> created;
    // Set order is ascending: a parent comes before the folders inside it.
    for (const auto& path : folderPaths) {
        // A folder already in the index is passed over, so repeated reports create no second row.
        if (folderNode(sourceId, path))
            continue;
        // With /p known and {/p/a, /p/a/b} to create, b finds its parent because a was put into
        // the index one round earlier. Without a known parent or a readable identity the batch
        // fails.
        auto parent = folderNode(sourceId, folderOf(path));
        auto info = parent ? getNodeInformations(path, device) : std::nullopt;
        if (!parent || !info) {
            error(kSaga + "source '" + source.name + "' cannot create folder at path: " + path);
            throw Errors::cantCreateFolder(path);
        }
        Persistence::FileSystemFolder folder;
        folder.name = lastComponent(path);
        folder.parentId = parent->folderId;
        folder.volumeId = parent->volumeId;
        folder.hasMasters = false;
        folder.nodeUuid = info->nodeUuid;
        folder.parentNodeUuid = parent->nodeUuid;
        folder.sourceId = parent->sourceId;
        auto saved = d_.sourceProcessingRepository->save(folder);
        Persistence::FinderFile entry;
        entry.type = Persistence::FinderFile::FileType::folder;
        entry.status = Persistence::FinderFile::FileStatus::active;
        entry.name = folder.name;
        entry.nodeUuid = info->nodeUuid;
        entry.parentNodeUuid = parent->nodeUuid;
        entry.creationDate = info->creationDate;
        entry.attributeModificationDate = info->attributeModificationDate;
        entry.contentModificationDate = info->contentModificationDate;
        d_.store->insertFinderFile(entry, source);
        // Built from the saved row, not from the local folder, because the node needs what saving
        // filled in. A row without a volume gives no node and therefore throws.
        auto node = saved.volumeId ? FileSystemFolderNode::make(*parent, saved) : std::nullopt;
        if (!node)
            throw Errors::cantCreateFolderNode(path);
        created.push_back(*node);
        // Has to happen within the loop: the next path may lie inside this folder.
        d_.filesystemFoldersService->upsertNodes(sourceId, {*node});
    }
    debug(kSaga + "source '" + source.name + "' create folders if needed at path: " + description(folderPaths));
    return created;
}

// Stores moved folders, media files and sidecars and returns the changed folder rows and the moved
// masters. A folder or media move that cannot be placed throws, whereas a sidecar move is dropped
// and the rest goes on.
std::pair<std::vector<Persistence::FileSystemFolder>, std::vector<MovedMaster>>
ApplyCatalogChangesSaga::moveFilesEntities(const Source& source, const std::vector<FileMove>& movedFolders,
                                           const std::set<FileMove>& movedFiles,
                                           const std::set<FileMove>& movedSideCar) {
    if (!source.id)
        throw Errors::invalidSource(source.url);
    const auto sourceId = *source.id;
    const auto device = rootDevice(source);
    // Every move is placed before anything is written.
    std::vector<ApplyFolderMove> folderRecords;
    for (const auto& move : movedFolders) {
        auto from = folderNode(sourceId, move.from);
        auto parent = folderNode(sourceId, folderOf(move.to));
        // The identity is read at the new path, as the item has already left the old one. Target
        // parents must be in the index, which is why new folders are created before this method is
        // called.
        auto info = from && parent ? getNodeInformations(move.to, device) : std::nullopt;
        if (!from || !parent || !info)
            throw Errors::cantFindAFolderForMove(move);
        ApplyFolderMove record{*from, *parent, lastComponent(move.to), info->contentModificationDate,
                               info->attributeModificationDate, {}};
        // The subtree is taken from the index before applyFolderMoves changes it, and it is
        // limited to folders of this source.
        for (auto id : d_.filesystemFoldersService->subtreeFolderIds(*from))
            if (auto node = d_.filesystemFoldersService->node(id); node && node->sourceId == sourceId)
                record.subtree.push_back(*node);
        folderRecords.push_back(std::move(record));
    }
    std::vector<ApplyFileMove> fileRecords;
    for (const auto& move : movedFiles) {
        auto from = folderNode(sourceId, folderOf(move.from));
        auto to = folderNode(sourceId, folderOf(move.to));
        auto info = from && to ? getNodeInformations(move.to, device) : std::nullopt;
        if (!from || !to || !info)
            throw Errors::cantFindAFolderForMove(move);
        // The record holds folder ids next to the paths, so it can still name its folders after
        // the folder moves below have changed their paths.
        fileRecords.push_back({move.from, move.to, from->folderId, from->nodeUuid, to->folderId, to->nodeUuid,
                               lastComponent(move.to), info->contentModificationDate, info->attributeModificationDate});
    }
    std::vector<ApplySideCarMove> sideCarRecords;
    for (const auto& move : movedSideCar) {
        auto from = folderNode(sourceId, folderOf(move.from));
        auto to = folderNode(sourceId, folderOf(move.to));
        auto info = getNodeInformations(move.to, device);
        if (!from || !to || !from->nodeUuid || !to->nodeUuid || !info)
            continue;
        sideCarRecords.push_back({lastComponent(move.from), *from->nodeUuid, lastComponent(move.to), *to->nodeUuid,
                                  info->contentModificationDate, info->attributeModificationDate});
    }
    auto rows = d_.store->moveFolders(folderRecords, source);
    // The index is changed after the store has accepted the folder moves: if moveFolders throws,
    // the index still shows the old places.
    std::vector<FolderMove> indexMoves;
    for (const auto& r : folderRecords)
        indexMoves.push_back({r.fromNode.folderId, r.destParentNode.folderId, r.name});
    if (!indexMoves.empty())
        d_.filesystemFoldersService->applyFolderMoves(indexMoves);
    // Files follow the folders, so that their masters are filed under folders already in their new
    // place.
    auto masters = d_.store->moveFiles(source, fileRecords, sideCarRecords);
    std::string rowsText;
    for (const auto& row : rows)
        rowsText += (rowsText.empty() ? "" : ", ") + row.name;
    debug(kSaga + "source '" + source.name + "' move " + std::to_string(masters.size()) +
          " and folders at path: [" + rowsText + "]");
    return {rows, masters};
}

} // namespace SourceIngestion
