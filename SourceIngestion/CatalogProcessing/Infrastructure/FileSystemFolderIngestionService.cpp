/*
 * Keeps an in-memory picture of each source's folder tree and creates folder rows as paths come
 * in. The service maps a source uuid to a helper, the helper picks the storage whose root path
 * begins the given path, and the storage works with paths relative to that root. createHelper has
 * to run before helper can return anything, and releaseHelper ends the entry. Each storage also
 * gathers the paths touched, from which the untouched folders are worked out. In a storage,
 * operation_ keeps whole changes apart, while state_ guards the lists for short moments and is
 * never held during a repository call.
 */
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"

#include "Core/PathHelpers/PathText.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

using Persistence::FileSystemFolder;
using Persistence::SourceFileSystemFolder;

namespace {

// Removes a single slash, so "/a/b" and "a/b" give the same index key.
std::string withoutLeadingSlash(const std::string& path) {
    return !path.empty() && path.front() == '/' ? path.substr(1) : path;
}

// The path without its last component; the path itself when it has none.
std::string parentPath(const std::string& path) {
    auto slash = path.rfind('/');
    // A single component has the empty path, which is the root, as its parent: "a/b" gives "a",
    // "a" gives "", and "" gives itself. Only the empty path comes back unchanged, and
    // addFolderRecursively relies on that to know it has reached the top.
    if (slash == std::string::npos)
        return path.empty() ? path : std::string();
    return path.substr(0, slash);
}

// A path that ends in a slash has an empty last component.
std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string optionalText(std::optional<std::int64_t> v) { return v ? std::to_string(*v) : "nil"; }

} // namespace

FileSystemFolderIngestionError FileSystemFolderIngestionError::noSourceRootFolder(std::optional<std::int64_t> forSourceId,
                                                                                 std::optional<std::int64_t> rootFolder) {
    return {Code::noSourceRootFolder,
            "noSourceRootFolder(forSourceId: " + optionalText(forSourceId) + ", rootFolder: " + optionalText(rootFolder) + ")"};
}
FileSystemFolderIngestionError FileSystemFolderIngestionError::noRootFound(const std::string& forPath) {
    return {Code::noRootFound, "noRootFound(forPath: \"" + forPath + "\")"};
}
// The path reported is that of the parent of the folder that was not found, not of the folder
// itself.
FileSystemFolderIngestionError FileSystemFolderIngestionError::shouldNotCreateFSFolderWithoutIt(const std::string& path) {
    return {Code::shouldNotCreateFSFolderWithoutIt, "shouldNotCreateFSFolderWithoutIt(path: \"" + path + "\")"};
}
// Raised both when a source has no helper and when no loaded root fits a path.
FileSystemFolderIngestionError FileSystemFolderIngestionError::noFileSystemHelper() {
    return {Code::noFileSystemHelper, "noFileSystemHelper"};
}

// These types take their internal uuid from a stable catalog uuid in updateSource, and addFolder
// refuses to create folders for them. A type added here gets both behaviours.
bool isFolderBasedSourceType(Persistence::SourceType type) {
    return type == Persistence::SourceType::Finder || type == Persistence::SourceType::GooglePhotos ||
           type == Persistence::SourceType::iMovie;
}

// Storage.

SourceFileSystemFolderHelper::Storage::Storage(std::shared_ptr<SourceProcessingRepository> repository,
                                               std::shared_ptr<Platform::Logger> logger, SourceFileSystemFolder root,
                                               Persistence::SourceType sourceType)
    : repository_(std::move(repository)), logger_(std::move(logger)), sourceFileSystemFolder_(std::move(root)),
      sourceType_(sourceType) {}

void SourceFileSystemFolderHelper::Storage::load(std::vector<FileSystemFolderAggregate> folders) {
    // List and index change under one lock, so no lookup can meet new folders with old positions.
    std::lock_guard lock(state_);
    folders_ = std::move(folders);
    rebuildFolderIndex();
}

// The index holds positions in folders_, so it must be rebuilt whenever the list is replaced. The
// caller holds state_. If two folders share a path, the later one is found.
void SourceFileSystemFolderHelper::Storage::rebuildFolderIndex() {
    folderIndexByPath_.clear();
    for (std::size_t i = 0; i < folders_.size(); ++i)
        folderIndexByPath_[withoutLeadingSlash(folders_[i].relativePath)] = i;
}

// Returns a copy, which the caller can read without the lock.
std::vector<FileSystemFolderAggregate> SourceFileSystemFolderHelper::Storage::folders() {
    std::lock_guard lock(state_);
    return folders_;
}

// A plain lookup: an unknown path gives an empty result, and a found folder is not marked as
// touched. The path is used as the key unchanged, so it must come without a leading slash.
std::optional<std::int64_t> SourceFileSystemFolderHelper::Storage::getFolder(const std::string& atPath) {
    logger_->debug("[FileSystemFolderIngestionService] will getfolder atPath:{}", atPath);
    std::lock_guard lock(state_);
    auto it = folderIndexByPath_.find(atPath);
    if (it == folderIndexByPath_.end() || it->second >= folders_.size())
        return std::nullopt;
    return folders_[it->second].id;
}

std::pair<std::optional<std::int64_t>, std::vector<FileSystemFolderAggregate>>
SourceFileSystemFolderHelper::Storage::addFolder(const std::string& atPath, bool hasMasters) {
    logger_->debug("[FileSystemFolderIngestionService] will addfolder atPath:{}", atPath);
    // Held for the whole recursion. state_ is let go between looking for a folder and inserting
    // it, so without this lock two threads could both create the same one.
    std::lock_guard operation(operation_);
    std::vector<FileSystemFolderAggregate> created;
    auto folder = addFolderRecursively(atPath, hasMasters, created);
    return {folder.id, std::move(created)};
}

// Finds the folder or creates it after its parents; the caller must hold operation_. If "a" is
// known at level 1, asking for "a/b/c" saves "a/b" at level 2 and then "a/b/c" at level 3, and
// created lists them in that order.
FileSystemFolderAggregate
SourceFileSystemFolderHelper::Storage::addFolderRecursively(const std::string& path, bool hasMasters,
                                                            std::vector<FileSystemFolderAggregate>& created) {
    // A copy of the entry, so state_ can be released before any saving or recursion.
    std::optional<FileSystemFolderAggregate> found;
    {
        std::lock_guard lock(state_);
        auto it = folderIndexByPath_.find(path);
        if (it != folderIndexByPath_.end() && it->second < folders_.size())
            found = folders_[it->second];
    }
    if (found) {
        // Nothing to save when the flag is already set or not asked for. A call with hasMasters
        // false never clears a flag set earlier.
        if (!hasMasters || found->hasMasters) {
            std::lock_guard lock(state_);
            touchedFoldersPath_.insert(path);
            return *found;
        }
        // The other columns are carried over from the known folder, so that saving changes only
        // the masters flag.
        FileSystemFolder row{found->id,       found->name,           found->parentId,
                             found->volumeId, true,                  found->nodeUuid,
                             found->parentNodeUuid, sourceFileSystemFolder_.sourceId};
        // The row is saved before the entry in memory changes; if the save throws, the list does
        // not claim a flag that was not stored.
        repository_->save(row);
        {
            std::lock_guard lock(state_);
            folders_[folderIndexByPath_.at(path)].hasMasters = true;
        }
        // Ancestors get the flag too. With "a/b" and "a" unflagged and the root flagged, "a/b" is
        // saved, then "a", and the walk stops at the root.
        auto parent = parentPath(path);
        if (parent != path)
            addFolderRecursively(parent, true, created);
        std::lock_guard lock(state_);
        touchedFoldersPath_.insert(path);
        found->hasMasters = true;
        return *found;
    }
    auto parent = parentPath(path);
    // The empty path has no parent, so arriving here with it means the root folder itself is not
    // in the loaded list.
    if (parent == path)
        throw FileSystemFolderIngestionError::noRootFound(path);
    // Thrown before the recursion, so for these sources nothing is saved along the way. Their
    // folders must already be in the list when addFolder is called.
    if (isFolderBasedSourceType(sourceType_))
        throw FileSystemFolderIngestionError::shouldNotCreateFSFolderWithoutIt(parent);
    // The parent comes first because the new row needs its id and volume. Passing hasMasters on
    // also flags the ancestors.
    auto parentFolder = addFolderRecursively(parent, hasMasters, created);
    FileSystemFolder row{std::nullopt,         lastComponent(path), parentFolder.id, parentFolder.volumeId,
                         hasMasters,           std::nullopt,        std::nullopt,    sourceFileSystemFolder_.sourceId};
    auto saved = repository_->save(row);
    FileSystemFolderAggregate folder(saved);
    folder.level = parentFolder.level + 1;
    folder.relativePath = path;
    folder.isTouched = true;
    // Only newly saved folders are added, not existing ones whose flag changed.
    created.push_back(folder);
    std::lock_guard lock(state_);
    folders_.push_back(folder);
    // The folder was just appended, so its position is the last one and the other index entries
    // stay valid.
    folderIndexByPath_[path] = folders_.size() - 1;
    touchedFoldersPath_.insert(path);
    return folder;
}

std::vector<std::int64_t> SourceFileSystemFolderHelper::Storage::untouchedFolderIds() {
    std::lock_guard lock(state_);
    std::vector<std::int64_t> ids;
    for (const auto& folder : folders_) {
        // The root, with its empty relative path, and folders without an id are never reported.
        if (folder.relativePath.empty() || !folder.id)
            continue;
        auto key = withoutLeadingSlash(folder.relativePath);
        bool touched = false;
        // A touched path also covers the folders above it: with "a/b/c" touched, the keys "a" and
        // "a/b" both begin that path and count as touched. Comparing without a leading slash
        // matches the form in which touched paths are stored.
        for (const auto& path : touchedFoldersPath_)
            if (path.rfind(key, 0) == 0) {
                touched = true;
                break;
            }
        if (!touched)
            ids.push_back(*folder.id);
    }
    return ids;
}

std::pair<std::vector<FileSystemFolderAggregate>, std::vector<std::int64_t>>
SourceFileSystemFolderHelper::Storage::updateFoldersList(const std::vector<PathWithNodeUuid>& paths, bool hasMasters) {
    logger_->debug("[FileSystemFolderIngestionService] will add or update {} folders", paths.size());
    std::lock_guard operation(operation_);
    std::vector<FileSystemFolderAggregate> fresh;
    // The entries carry no id or parent and use level -1, since a bare path list does not supply
    // them.
    for (const auto& entry : paths)
        fresh.emplace_back(std::nullopt, lastComponent(entry.path), std::nullopt, sourceFileSystemFolder_.volumeId,
                           hasMasters, entry.nodeUuid, entry.parentNodeUuid, -1, sourceFileSystemFolder_.sourceId,
                           entry.path, true);
    auto rows = repository_->fetchFileSystemFolders(sourceFileSystemFolder_.sourceId);
    // folders() takes state_ itself and hands over a copy, so this call stands before the lock
    // below.
    auto saved = repository_->saveFoldersList(fresh, folders(), rows);
    std::lock_guard lock(state_);
    // The saved result replaces the list completely, so a folder absent from knownFolders is no
    // longer found by path. The old positions are void, hence the rebuild that follows.
    folders_.clear();
    for (const auto& [path, folder] : saved.knownFolders)
        folders_.push_back(folder);
    rebuildFolderIndex();
    // Paths are added to those touched earlier, so several updates count together when untouched
    // folders are worked out.
    for (const auto& entry : paths)
        touchedFoldersPath_.insert(withoutLeadingSlash(entry.path));
    return {folders_, saved.deletedFoldersIds};
}

// Helper.

SourceFileSystemFolderHelper::SourceFileSystemFolderHelper(std::shared_ptr<SourceProcessingRepository> repository,
                                                           const std::vector<SourceFileSystemFolder>& roots,
                                                           Persistence::SourceType type,
                                                           std::shared_ptr<Platform::Logger> logger)
    : sourceFileSystemFolders_(roots), sourceType_(type), logger_(std::move(logger)) {
    for (const auto& root : roots) {
        // A root without a stored folder gets no storage, and later calls for its paths throw
        // noFileSystemHelper.
        if (!root.rootFSFolderId)
            continue;
        // Each root is loaded on its own: a failure is logged and the remaining roots still load.
        try {
            if (!root.sourceId)
                throw FileSystemFolderIngestionError::noSourceRootFolder(std::nullopt, root.rootFSFolderId);
            auto storage = std::make_shared<Storage>(repository, logger_, root, type);
            storage->load(repository->fetchFolderHierarchy(*root.rootFSFolderId));
            // Entered only after loading succeeded, so a storage that can be found always has its
            // folders.
            storage_[*root.rootFSFolderId] = storage;
        } catch (const std::exception& e) {
            logger_->error("[FileSystemFolderIngestionService] Can't load existing folder: {}", e.what());
        }
    }
}

std::pair<std::shared_ptr<SourceFileSystemFolderHelper::Storage>, const SourceFileSystemFolder*>
SourceFileSystemFolderHelper::storageFor(const std::string& path) {
    // The first root whose path begins the given one decides, so the order of the roots matters.
    // If that root has no storage, the search ends and throws instead of trying the next.
    for (const auto& root : sourceFileSystemFolders_) {
        if (path.rfind(root.rootPath, 0) != 0)
            continue;
        if (!root.rootFSFolderId)
            break;
        auto it = storage_.find(*root.rootFSFolderId);
        if (it == storage_.end())
            break;
        // The pointer leads into the helper's own list of roots and is valid only as long as the
        // helper lives.
        return {it->second, &root};
    }
    throw FileSystemFolderIngestionError::noFileSystemHelper();
}

namespace {
std::string holdingFolder(const std::string& path, const std::string& rootPath) {
    // Cuts off the last component: "/r/a/b.jpg" gives "/r/a", which is then made relative to the
    // root. A path without a slash gives an empty folder.
    auto folder = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    return Core::PathText::relativePath(folder, rootPath, false);
}
} // namespace

// Expects the path of an item inside a folder, not of the folder itself. addFolder cuts the path
// the same way, so both arrive at the same key.
std::optional<std::int64_t> SourceFileSystemFolderHelper::getFolder(const std::string& atPath) {
    auto [storage, root] = storageFor(atPath);
    return storage->getFolder(holdingFolder(atPath, root->rootPath));
}

std::pair<std::optional<std::int64_t>, std::vector<FileSystemFolderAggregate>>
SourceFileSystemFolderHelper::addFolder(const std::string& atPath, bool hasMasters) {
    auto [storage, root] = storageFor(atPath);
    return storage->addFolder(holdingFolder(atPath, root->rootPath), hasMasters);
}

// Joins the results of all loaded roots; one that failed to load contributes nothing.
std::vector<std::int64_t> SourceFileSystemFolderHelper::untouchedFolderIds() {
    std::vector<std::int64_t> ids;
    for (const auto& [id, storage] : storage_) {
        auto more = storage->untouchedFolderIds();
        ids.insert(ids.end(), more.begin(), more.end());
    }
    return ids;
}

std::pair<std::vector<FileSystemFolderAggregate>, std::vector<std::int64_t>>
SourceFileSystemFolderHelper::updateFoldersList(const std::vector<PathWithNodeUuid>& paths, bool hasMasters) {
    // An empty list changes nothing and returns two empty lists; the first path is needed below to
    // choose the root.
    if (paths.empty())
        return {};
    // The first path selects the root for the whole call, so all paths have to lie under the same
    // one. They name the folders themselves and are not cut as in addFolder.
    auto [storage, root] = storageFor(paths.front().path);
    std::vector<PathWithNodeUuid> relative;
    for (const auto& entry : paths)
        relative.push_back({Core::PathText::relativePath(entry.path, root->rootPath, true), entry.nodeUuid,
                            entry.parentNodeUuid});
    return storage->updateFoldersList(relative, hasMasters);
}

// Service.

FileSystemFolderIngestionService::FileSystemFolderIngestionService(std::shared_ptr<SourceProcessingRepository> repository,
                                                                   std::shared_ptr<Platform::Logger> logger)
    : repository_(std::move(repository)), logger_(logger ? std::move(logger) : sourceIngestionLogger()) {}

void FileSystemFolderIngestionService::createHelper(const Persistence::Source& forSource,
                                                    const std::vector<SourceFileSystemFolder>& sourceFileSystemFolders) {
    // Built before the lock is taken, because the constructor loads the folder trees from the
    // repository and would otherwise hold up other sources.
    auto helper =
        std::make_shared<SourceFileSystemFolderHelper>(repository_, sourceFileSystemFolders, forSource.type, logger_);
    std::lock_guard lock(mutex_);
    // Replaces an earlier helper of the same source, along with its record of touched folders.
    // Code still holding the old one keeps it alive.
    helperBySourceUuid_[forSource.internalUuid()] = std::move(helper);
}

// Throws when createHelper has not run for this uuid or the helper was released. The shared
// pointer keeps the helper usable even if it is released meanwhile.
std::shared_ptr<SourceFileSystemFolderHelper> FileSystemFolderIngestionService::helper(const std::string& forSourceUuid) {
    std::lock_guard lock(mutex_);
    auto it = helperBySourceUuid_.find(forSourceUuid);
    if (it == helperBySourceUuid_.end())
        throw FileSystemFolderIngestionError::noFileSystemHelper();
    return it->second;
}

// Releasing a uuid that has no helper does nothing, so repeated calls do no harm.
void FileSystemFolderIngestionService::releaseHelper(const std::string& forSourceUuid) {
    std::lock_guard lock(mutex_);
    helperBySourceUuid_.erase(forSourceUuid);
}

} // namespace SourceIngestion
