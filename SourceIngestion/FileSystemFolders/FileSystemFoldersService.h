#pragma once

// The folder trees of file-system sources in memory, and the folder and file
// operations on disk that the sidebar offers. Neither half writes the
// database or tells the interface: callers decide what follows.
//
// Threads: the model is one serialised storage (a mutex); a load reads the
// database outside the lock, so look-ups and patches meanwhile see the old
// model, and an invalidate() arriving during a load makes the next call load
// again. Operations on disk run on the caller's thread and never throw.
//
// Operations on disk refuse names that are empty, "." or "..", or hold "/"
// or NUL, refuse to work on folders that do not resolve inside the node's
// source root, and never replace an existing item when moving or renaming.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Shared/Utils/TreeNode.h"
#include "SourceIngestion/FileSystemFolders/FileSystemFolderNode.h"
#include "SourceIngestion/FileSystemFolders/FileSystemFoldersRepository.h"

namespace Platform {
class Logger;
class Trash;
}

namespace SourceIngestion {

using FileSystemFolderTreeNode = Shared::TreeNode<FileSystemFolderNode, std::string>;

// A folder that moved or was renamed: its id, its (new) parent's id, its (new) name.
struct FolderMove {
    std::int64_t folderId = 0;
    std::int64_t parentFolderId = 0;
    std::string name;
};

class FileSystemFoldersService {
public:
    explicit FileSystemFoldersService(std::shared_ptr<FileSystemFoldersRepository> repository,
                                      std::shared_ptr<Platform::Logger> logger = nullptr,
                                      std::shared_ptr<const Platform::Trash> trash = nullptr);
    virtual ~FileSystemFoldersService();

    // Tree lifecycle. loadIfNeeded() throws the database error.
    virtual void loadIfNeeded();
    virtual void invalidate();
    virtual bool shouldLoad() const;
    virtual std::int64_t loads() const;

    // Loads first when needed; the roots of each given source, in set order.
    virtual std::vector<FileSystemFolderTreeNode::Ptr> rootNodes(const std::set<std::int64_t>& sourceIds);
    virtual std::optional<FileSystemFolderNode> node(std::int64_t folderId) const;
    virtual std::optional<FileSystemFolderNode> node(std::int64_t sourceId, const std::string& path) const;
    virtual std::set<std::int64_t> subtreeFolderIds(const FileSystemFolderNode& of) const;

    // Patches of the model; never fail.
    virtual void upsertNodes(std::int64_t sourceId, const std::vector<FileSystemFolderNode>& nodes);
    virtual void removeNodes(std::int64_t sourceId, const std::vector<FileSystemFolderNode>& nodes);
    virtual void applyFolderMoves(const std::vector<FolderMove>& moves);

    // Database reads, passed through to the repository.
    virtual std::int64_t mastersCount(const FileSystemFolderNode& in) const;
    virtual std::optional<Persistence::Volume> volume(std::optional<std::int64_t> id) const;
    std::vector<std::string> masterFilePaths(const Persistence::Source& source,
                                             const std::vector<std::int64_t>& representationIds) const;

    // Operations on disk: true when every step succeeded; failures are logged.
    bool createFSFolder(const FileSystemFolderNode& parentNode, const std::string& name) const;
    bool removeFSFolder(const FileSystemFolderNode& parentNode, const std::string& name) const;
    bool renameFSNode(const FileSystemFolderNode& node, const std::string& newName) const;
    bool moveFSFolder(const FileSystemFolderNode& node, const FileSystemFolderNode& parentNode) const;
    bool moveFSFolderToTrash(const FileSystemFolderNode& node) const;
    bool renameFSFile(const Persistence::Source& source, const FileSystemFolderNode& node,
                      const std::string& oldName, const std::string& newName) const;
    bool moveFSFiles(const std::vector<std::string>& paths, const FileSystemFolderNode& to) const;

private:
    struct Model {
        std::map<std::int64_t, std::vector<FileSystemFolderTreeNode::Ptr>> rootNodes;
        std::map<std::int64_t, FileSystemFolderNode> allNodesById;
        std::map<std::int64_t, std::map<std::string, FileSystemFolderNode>> allNodesByPaths;
    };
    static void rebuildIndexes(Model& model, const std::vector<FileSystemFolderNode>& nodes);
    void loadLocked(std::unique_lock<std::mutex>& lock);

    std::shared_ptr<FileSystemFoldersRepository> repository_;
    std::shared_ptr<Platform::Logger> logger_;
    std::shared_ptr<const Platform::Trash> trash_;

    mutable std::mutex mutex_;
    bool shouldLoad_ = true;
    std::int64_t reloadRequests_ = 0;
    std::int64_t loads_ = 0;
    Model model_;
};

// The trees of a node list: the nodes without parentId, in list order, each
// with its children in list order; a node whose parent is not in the list
// is in no tree.
std::vector<FileSystemFolderTreeNode::Ptr> buildFolderTrees(const std::vector<FileSystemFolderNode>& nodes);

} // namespace SourceIngestion
