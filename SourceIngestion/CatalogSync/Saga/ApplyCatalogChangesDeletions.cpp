/*
 * Removes from the stored catalog what one batch reported as deleted. Folder paths become ids of
 * cached folder nodes and file paths become pairs of file name and folder id; from both, the store
 * finds the masters concerned. Their external ids go to the deletion handler, and its answer
 * decides the rest: which folder rows and cached nodes are dropped and which files leave the
 * integrity record. The lookups must therefore come before the handler call, and the clean-up
 * after it.
 */
#include <filesystem>

#include "Core/PathHelpers/PathText.h"
#include "Core/TimeTracker/TimeTracker.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/CatalogSync/Saga/ApplyCatalogChangesSaga.h"
#include "SourceIngestion/FileSystemFolders/FileSystemFoldersService.h"

namespace SourceIngestion {

using Persistence::Source;
namespace fs = std::filesystem;

namespace {

const std::string kSaga = "[ApplyCatalogChangesSaga] | RealTime | ";
const std::string kDelete = "[ApplyCatalogChangesSaga execution delete] | RealTime | ";

std::string seconds(const Core::TimeTracker& tracker) {
    return Core::TimeTracker::formatSeconds(tracker.duration(std::chrono::steady_clock::now()).value_or(-1.0));
}

} // namespace

// Returns the ids of the folders removed and the masters the handler reported as deleted. The
// source needs a database id, and each path in atPaths must lie in a folder the index knows;
// either failing throws before the handler has deleted anything.
std::pair<std::vector<std::int64_t>, std::vector<DeletedMaster>>
ApplyCatalogChangesSaga::deleteFilesEntities(const Source& source, const std::vector<std::string>& atFoldersPaths,
                                             const std::set<std::string>& atPaths,
                                             const std::set<std::string>& deletedSideCarsPaths) {
    Core::TimeTracker tracker("ApplyCatalogChangesSaga execution delete");
    tracker.start();
    // The destructor stops and logs the timer on a normal return and on a throw alike. It is
    // declared after the tracker, so it is destroyed first and its reference is still valid.
    struct LogAtExit {
        Core::TimeTracker& t;
        ~LogAtExit() {
            t.stop();
            t.logDuration(Platform::LogLevel::debug, std::nullopt);
        }
    } logAtExit{tracker};
    if (!source.id)
        throw Errors::invalidSource(source.url);
    const auto sourceId = *source.id;
    auto step = [&](const std::string& name, std::size_t count) {
        debug(kDelete + name + " " + std::to_string(count) + ": " + seconds(tracker));
    };

    std::vector<FileSystemFolderNode> nodes;
    // An unknown folder is passed over here, whereas the unknown parent folder of a deleted file
    // makes the method throw further down.
    for (const auto& path : atFoldersPaths) {
        if (auto node = folderNode(sourceId, path))
            nodes.push_back(*node);
        else
            info(kSaga + "folder path not in cache, skipping: " + path);
    }
    step("getFoldersNodes", nodes.size());

    // A set, because reported folders can overlap: with /a (id 1) and /a/b (id 2) both reported,
    // the subtree of 1 brings in 2 again, and the result is still {1, 2}.
    std::set<std::int64_t> folderIds;
    for (const auto& node : nodes) {
        folderIds.insert(node.folderId);
        auto below = d_.filesystemFoldersService->subtreeFolderIds(node);
        folderIds.insert(below.begin(), below.end());
    }
    step("getFolderIdToDelete", folderIds.size());

    // The file name within its folder: how the masters of folder sources are stored.
    std::vector<std::pair<std::string, std::int64_t>> pathsAndFolders;
    // For example, /photos/2020/a.jpg becomes the pair of "a.jpg" and the id of /photos/2020.
    for (const auto& path : atPaths) {
        auto dir = folderNode(sourceId, fs::path(path).parent_path().string());
        if (!dir)
            throw Errors::cantFindAFolderForPath(path);
        pathsAndFolders.emplace_back(fs::path(path).filename().string(), dir->folderId);
    }
    step("computeMasterPathAndFolderIds", pathsAndFolders.size());

    auto masters = d_.store->mastersInFolders(source, folderIds, pathsAndFolders);
    step("getFinderMastersInFolders", masters.size());
    std::set<std::string> externalIds;
    for (const auto& m : masters)
        externalIds.insert(m.externalId);
    // The test also keeps the unsigned subtraction below from wrapping when whole folders bring in
    // more masters than there are paths.
    if (masters.size() < atPaths.size())
        info(kSaga + std::to_string(atPaths.size() - masters.size()) +
             " deleted path(s) had no ingested master, skipping them. Requested: " +
             Core::FSMonitorText::list(std::vector<std::string>(atPaths.begin(), atPaths.end())));

    if (!d_.deleteMasters)
        throw std::runtime_error("the master deletion handler is not available");
    // The handler keeps every master whose file is still there.
    auto deleted = d_.deleteMasters(DeleteMastersCommand(source.internalUuid(), externalIds));
    step("DeleteMastersCommand", externalIds.size());

    // Only what was really deleted leaves the integrity record.
    std::vector<FinderMasterFileAggregate> gone;
    for (const auto& m : masters)
        if (deleted.mastersExternalIds.count(m.externalId))
            gone.push_back(m);
    std::set<std::int64_t> keptFolders;
    for (const auto& m : masters)
        if (!deleted.mastersExternalIds.count(m.externalId))
            keptFolders.insert(m.fsFolderId);
    // A folder still holding a kept master stays, with the folders above it.
    std::set<std::int64_t> folderIdsToDelete;
    // If folder 1 holds 2, 2 holds 3, and a master in 3 was kept, then 1, 2 and 3 all stay, while
    // a sibling 4 without kept masters goes.
    for (auto id : folderIds) {
        bool holdsKept = false;
        if (auto node = d_.filesystemFoldersService->node(id)) {
            for (auto below : d_.filesystemFoldersService->subtreeFolderIds(*node))
                holdsKept = holdsKept || keptFolders.count(below);
            holdsKept = holdsKept || keptFolders.count(id);
        }
        if (!holdsKept)
            folderIdsToDelete.insert(id);
    }
    d_.store->deleteFileSystemFolders(folderIdsToDelete);
    // The nodes are collected while the index still has them, since both removeNodes and
    // updateIntegrity need them.
    std::vector<FileSystemFolderNode> deletedNodes;
    for (auto id : folderIdsToDelete)
        if (auto node = d_.filesystemFoldersService->node(id))
            deletedNodes.push_back(*node);
    d_.filesystemFoldersService->removeNodes(sourceId, deletedNodes);

    std::vector<DeletedSideCarEntry> sideCars;
    for (const auto& path : deletedSideCarsPaths) {
        auto dir = folderNode(sourceId, fs::path(path).parent_path().string());
        // A sidecar is identified by its name and its folder's nodeUuid, so one whose folder lacks
        // either a node or that uuid gets no entry.
        if (dir && dir->nodeUuid)
            sideCars.push_back({fs::path(path).filename().string(), *dir->nodeUuid});
    }
    d_.store->updateIntegrity(deletedNodes, sideCars, gone, source.internalUuid());
    step("updateIntegrity", externalIds.size());
    debug(kSaga + "source '" + source.name + "' delete " + std::to_string(deleted.deletedMasters.size()) +
          " masters and folders at path: " + Core::FSMonitorText::list(atFoldersPaths));
    return {std::vector<std::int64_t>(folderIdsToDelete.begin(), folderIdsToDelete.end()), deleted.deletedMasters};
}

} // namespace SourceIngestion
