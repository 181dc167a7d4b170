/*
 * Builds a new snapshot for a relinked folder source by walking its new location and pairing old
 * entries with the node ids now on disk. prepare() does the reading up front and answers two
 * callbacks: write, which saves that snapshot and then updates the folder rows, and afterCommit,
 * which invalidates the folder trees held by the service. Old and new are matched by path relative
 * to the root, so a folder renamed inside the tree counts as a new one. The callbacks must run in
 * that order, since trees invalidated before the commit could be loaded again from the old rows.
 */
#include "SourceIngestion/SourceRelink/CommandHandlers/FinderSnapshotRefresh.h"

#include <filesystem>
#include <map>

#include "CatalogKit/Catalogs/FileSystem/FSFileIdentity.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogIntegrity.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/FileSystemFolders/FileSystemFoldersService.h"
#include "SourceIngestion/Shared/Infrastructure/FinderCatalogSyncRepository.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"
#include "SourceIngestion/SourceRelink/Infrastructure/SourceRelinkRepository.h"

namespace SourceIngestion {

namespace fs = std::filesystem;
using CatalogKit::FinderCatalogIntegrity;
using CatalogKit::FinderFile;

namespace {

// Falls back to the raw text when the url does not parse as a file URL. A trailing separator is
// dropped because filename() would be empty with it: "/Photos/" becomes "/Photos", while "/" has
// no relative part and stays.
fs::path rootPathOf(const Persistence::Source& source) {
    auto path = Persistence::FileURL::path(source.url).value_or(fs::path(source.url));
    if (path.has_relative_path() && path.filename().empty())
        path = path.parent_path();
    return path;
}

std::string withoutLeadingSlashes(const std::string& text) {
    auto at = text.find_first_not_of('/');
    return at == std::string::npos ? std::string() : text.substr(at);
}

// "2023/May/a.jpg" gives "2023/May", and "a.jpg" gives the empty string, which is the key of the
// root in pathMap.
std::string parentOf(const std::string& relative) {
    auto at = relative.rfind('/');
    return at == std::string::npos ? std::string() : relative.substr(0, at);
}

// Answers nullopt when the identity cannot be read, so each caller decides whether that is fatal:
// it is for the root, but not for a folder met in the walk.
std::optional<FinderFile> entryFor(const fs::path& path, FinderFile::FileType type,
                                   std::optional<std::string> parentNodeUuid) {
    auto identity = CatalogKit::readNodeIdentity(path);
    if (!identity)
        return std::nullopt;
    return FinderFile::make(path.filename().string(), type, identity->creationDate, identity->attributeModificationDate,
                            identity->contentModificationDate, identity->nodeUuid, std::move(parentNodeUuid));
}

// Walks one folder tree and adds a record for each node whose path is in the new snapshot. A node
// without a match adds nothing, but its children are still visited.
void collectFolderRecords(std::vector<Persistence::FileSystemFolder>& into, const FileSystemFolderTreeNode& node,
                          const FinderCatalogIntegrity& integrity, std::int64_t volumeId) {
    const auto& v = node.value;
    std::optional<std::string> nodeUuid;
    std::optional<std::string> parentNodeUuid;
    if (v.relativePath.empty() || v.relativePath == "/") {
        nodeUuid = integrity.rootFolder.nodeUuid;
    } else {
        // Folder rows may hold a leading slash, while the snapshot is looked up without one:
        // "/2023/May" is looked up as "2023/May" and its parent as "2023".
        const auto relative = withoutLeadingSlashes(v.relativePath);
        const auto& byPath = integrity.folderNodeUuidByPath();
        if (auto it = byPath.find(relative); it != byPath.end()) {
            nodeUuid = it->second;
            auto parent = byPath.find(withoutLeadingSlashes(parentOf(relative)));
            // A top-level folder such as "2023" has the empty string as parent path. When that is
            // not in the map, the parent is the root folder.
            parentNodeUuid = parent != byPath.end() ? parent->second : integrity.rootFolder.nodeUuid;
        }
    }
    if (nodeUuid)
        into.push_back({v.folderId, v.name, v.parentFolderId, volumeId, v.hasMasters, nodeUuid, parentNodeUuid,
                        v.sourceId});
    for (const auto& child : node.children)
        collectFolderRecords(into, *child, integrity, volumeId);
}

std::size_t countNodes(const FileSystemFolderTreeNode& node) {
    std::size_t n = 1;
    for (const auto& c : node.children)
        n += countNodes(*c);
    return n;
}

} // namespace

// The folders service may be null, in which case no folder rows are updated. The repository is
// used unchecked and must be set.
FinderSnapshotRefresh::FinderSnapshotRefresh(std::shared_ptr<FinderCatalogSyncRepository> finderIntegrityRepository,
                                             std::shared_ptr<FileSystemFoldersService> filesystemFoldersService,
                                             std::shared_ptr<Platform::Logger> logger)
    : finderIntegrityRepository_(std::move(finderIntegrityRepository)),
      filesystemFoldersService_(std::move(filesystemFoldersService)),
      logger_(logger ? std::move(logger) : sourceIngestionLogger()) {}

FinderCatalogIntegrity FinderSnapshotRefresh::computeNewFinderIntegrity(const SourceRelinkAggregate& aggregate,
                                                                        const FinderCatalogIntegrity& old) const {
    const auto& source = aggregate.source;
    const auto root = rootPathOf(source);
    auto rootEntry = entryFor(root, FinderFile::FileType::folder, std::nullopt);
    if (!rootEntry)
        throw RelinkSourceCommandHandler::Errors::canCreateFinderFile(source.url);
    // The root keeps its uuid, its link to the integrity record and its two modification dates
    // across the relink. Its name, creation date and node id come from the new folder.
    rootEntry->uuid = source.internalUuid();
    rootEntry->catalogIntegrityUuid = old.rootFolder.catalogIntegrityUuid;
    rootEntry->attributeModificationDate = old.rootFolder.attributeModificationDate;
    rootEntry->contentModificationDate = old.rootFolder.contentModificationDate;
    const auto now = Platform::now();
    FinderCatalogIntegrity integrity(*rootEntry, root, now, now);
    // Maps the relative path of each folder added so far to its node id. Seeding it with the root
    // under the empty path lets top-level entries find their parent.
    std::map<std::string, std::string> pathMap{{"", rootEntry->nodeUuid}};

    std::map<std::string, const FinderFile*> oldFolders;
    for (const auto& folder : old.folders()) {
        const auto path = old.relativePath(folder);
        // Two old folders can share one path. An entry with a parent node id is not replaced by
        // one without; otherwise the later entry wins.
        auto it = oldFolders.find(path);
        if (it != oldFolders.end() && it->second->parentNodeUuid && !folder.parentNodeUuid)
            continue;
        oldFolders[path] = &folder;
    }

    std::size_t unread = 0;
    std::error_code ec;
    // Folders that deny access are skipped instead of ending the walk with an error.
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
        const auto path = walk->path();
        const auto relative = path.lexically_relative(root).generic_string();
        // A folder is visited before its contents, so its parent is already in pathMap unless it
        // was left out. Everything below such a folder is then left out too: an unreadable folder
        // with three files in it counts as four.
        const auto parent = pathMap.find(parentOf(relative));
        if (parent == pathMap.end()) {
            ++unread;
            continue;
        }
        std::error_code typeError;
        // is_directory follows symbolic links, so links are ruled out separately. The walk does
        // not descend into a linked folder by default, and the link is handled as a file.
        const bool isFolder = walk->is_directory(typeError) && !walk->is_symlink(typeError);
        auto identity = CatalogKit::readNodeIdentity(path);
        if (!identity) {
            ++unread;
            continue;
        }
        if (!isFolder) {
            // Only files the old snapshot knew at the same path are carried over. A new file is
            // passed over without being counted as unread, whereas a new folder is added below.
            auto known = old.fileIndexByRelativePath().find(relative);
            if (known == old.fileIndexByRelativePath().end())
                continue;
            auto file = old.files()[static_cast<std::size_t>(known->second)];
            // The copy keeps its other old values; just the two node ids depend on the new
            // location.
            file.nodeUuid = identity->nodeUuid;
            file.parentNodeUuid = parent->second;
            integrity.addFile(file);
            continue;
        }
        std::optional<FinderFile> folder;
        if (auto known = oldFolders.find(relative); known != oldFolders.end()) {
            folder = *known->second;
            folder->nodeUuid = identity->nodeUuid;
            folder->parentNodeUuid = parent->second;
        } else {
            // This reads the identity a second time, so it can still fail here even though the
            // first read succeeded.
            folder = entryFor(path, FinderFile::FileType::folder, parent->second);
        }
        if (!folder) {
            ++unread;
            continue;
        }
        integrity.addFolder(*folder);
        // Registered only once the folder is in the snapshot, so children never point to a parent
        // that was left out.
        pathMap[relative] = folder->nodeUuid;
    }
    if (unread > 0)
        logger_->warning("[Relink] '{}': {} item(s) could not be read and are left out of the snapshot", source.name,
                         unread);
    return integrity;
}

// Runs after the aggregate has been relinked in memory, so the walk sees the new url. The previous
// url serves only the error text.
FolderSnapshotRefresh::Prepared FinderSnapshotRefresh::prepare(const std::string& previousSourceUrl,
                                                               const SourceRelinkAggregate& relinked) {
    const auto& source = relinked.source;
    auto old = finderIntegrityRepository_->getIntegrity(source.internalUuid(), true);
    if (!old)
        throw RelinkSourceCommandHandler::Errors::noIntegrity(previousSourceUrl);
    auto integrity = std::make_shared<FinderCatalogIntegrity>(computeNewFinderIntegrity(relinked, *old));
    const auto preserving = finderIntegrityRepository_->pathsToPreserve(*integrity);
    // The trees are loaded here, ahead of the transaction, and the write callback works on this
    // copy of the root pointers.
    std::vector<FileSystemFolderTreeNode::Ptr> roots;
    if (source.id && filesystemFoldersService_) {
        filesystemFoldersService_->loadIfNeeded();
        roots = filesystemFoldersService_->rootNodes({*source.id});
    }
    const auto snapshotDate = old->snapshotDate;
    Prepared prepared;
    // The snapshot is held by shared pointer, so copies of the callback share one instance that
    // outlives prepare(). The callback also captures this, so the object must live until write has
    // run.
    prepared.write = [this, integrity, preserving, roots, snapshotDate](CorePersistence::Database& db,
                                                                         const SourceRelinkAggregate& saved) {
        const auto& name = saved.source.name;
        // Saved under the old snapshot's date, not the time of the relink.
        finderIntegrityRepository_->save(db, *integrity, snapshotDate, preserving);
        if (auto removed = SourceRelinkRepository::deleteParentlessSnapshotFolders(db, saved.source.internalUuid());
            removed > 0)
            logger_->info("[Relink] '{}': {} parentless snapshot folder(s) left by an earlier relink removed", name,
                          removed);
        // Folder records need both the source id and the volume id. Without them the snapshot is
        // still saved, but the rows stay as they are.
        if (!saved.source.id || !saved.volume.id)
            return;
        std::vector<Persistence::FileSystemFolder> records;
        std::size_t total = 0;
        for (const auto& root : roots) {
            collectFolderRecords(records, *root, *integrity, *saved.volume.id);
            total += countNodes(*root);
        }
        SourceRelinkRepository::updateFileSystemFolders(db, records);
        logger_->info("[Relink] '{}': {}/{} folder record(s) updated", name, records.size(), total);
        // With 10 nodes in the trees and 8 matched, the line above logs 8/10 and this one warns
        // about 2.
        if (total > records.size())
            logger_->warning("[Relink] '{}': {} folder record(s) have no folder at the same path in the new location "
                             "and keep their previous node id",
                             name, total - records.size());
    };
    prepared.afterCommit = [service = filesystemFoldersService_] {
        if (service)
            service->invalidate();
    };
    return prepared;
}

} // namespace SourceIngestion
