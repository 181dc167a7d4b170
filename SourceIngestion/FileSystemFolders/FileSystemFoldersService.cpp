/*
 * Keeps an in-memory picture of the folders of file-system sources and changes folders and files
 * on disk; the two halves share the repository and the logger, but not the model. One repository
 * fetch fills an id map, a path map per source and the folder trees, and later patches work on
 * those same three under the mutex. A load starts only from loadIfNeeded() or rootNodes(), so the
 * other look-ups answer from whatever is there. Disk operations run without the mutex, turn
 * exceptions into false and leave the model as it was, so a caller must follow them with a patch
 * or invalidate().
 */
#include "SourceIngestion/FileSystemFolders/FileSystemFoldersService.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Models/App/Volume/Volume.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Log/Logger.h"
#include "Platform/Trash/Trash.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

namespace fs = std::filesystem;

namespace {

const std::string kLogPrefix = "[FileSystemFolderService] ";

std::optional<std::string> idOf(const FileSystemFolderNode& n) { return n.id; }
std::optional<std::string> parentIdOf(const FileSystemFolderNode& n) { return n.parentId; }

// Why a name given for an item inside a folder is refused, or none.
std::optional<std::string> refusedName(const std::string& name) {
    // Joining an empty name to a folder yields the folder itself, so a removal would hit the
    // parent instead of an item in it.
    if (name.empty())
        return "an empty name";
    if (name == "." || name == "..")
        return "the name " + name;
    // A "/" would let the name reach into another folder, and a leading one would make operator/
    // drop the folder altogether: "/photos" / "/etc" is "/etc". A NUL would cut the path short
    // once it is handed to the system as a C string.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return "a name holding a path separator";
    return std::nullopt;
}

// Compares whole path components, not text, so "/photos2" is not taken to be within "/photos".
// Both paths must already be resolved, since ".." and links are not interpreted here. Equal paths
// count as within.
bool isWithin(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        // A path such as "/photos/" iterates as "/", "photos" and a last empty component. Without
        // this stop the empty component would be compared with a real one, and "/photos/a" would
        // be refused.
        if (o->empty() && std::next(o) == outer.end())
            break; // trailing "/" of the outer path
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

// The node's folder when it resolves (links followed) at or below its
// source's root; throws otherwise.
fs::path folderInsideRoot(const FileSystemFolderNode& node) {
    if (node.rootPath.empty())
        throw std::runtime_error("the source has no root folder");
    std::error_code ec;
    // The weak form accepts a path whose last parts do not exist yet and resolves the links in the
    // part that does. Root and folder both go through it, because a root that is itself reached by
    // a link would otherwise never match its own folders.
    const auto root = fs::weakly_canonical(node.rootPath, ec);
    if (ec)
        throw std::system_error(ec, node.rootPath);
    const auto folder = fs::weakly_canonical(node.absolutePath(), ec);
    if (ec)
        throw std::system_error(ec, node.absolutePath());
    // Example: with root "/photos", a node path "/photos/x/../../etc" resolves to "/etc" and is
    // refused, as is a link below the root that leads out of it.
    if (!isWithin(folder, root))
        throw std::runtime_error(node.absolutePath() + " is outside the source root " + node.rootPath);
    // Work on the path as named, so a link inside the root is handled as
    // the link and not as what it points to.
    auto lexical = fs::path(node.absolutePath()).lexically_normal();
    // Normalising keeps a trailing slash, and "/photos/2020/" then has an empty filename. Dropping
    // it gives "/photos/2020", on which renameFSNode() and moveFSFolder() rely when they ask for
    // parent_path() and filename().
    if (lexical.filename().empty())
        lexical = lexical.parent_path();
    return lexical;
}

// The throwing form of refusedName(), meant to be called inside the try block of a disk operation
// so that a refusal ends as a logged or returned failure.
void requireValidName(const std::string& name) {
    if (auto why = refusedName(name))
        throw std::invalid_argument("refusing " + *why);
}

std::string replacingAll(std::string text, const std::string& what, const std::string& with) {
    // An empty search text is found at every position, so the loop below would never end.
    if (what.empty())
        return text;
    // The search goes on behind the inserted text. Replacing "a" by "aa" would otherwise find its
    // own result again and run forever.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::string listText(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", \"" : "\"") + items[i] + "\"";
    return out + "]";
}

} // namespace

// Works in two passes: the first sorts list positions into roots and children by parent id, the
// second grows one tree from each root. Because positions are stored in list order, the input may
// name a child before its parent. Nodes whose parents form a closed loop are reached from no root
// and so end up in no tree.
std::vector<FileSystemFolderTreeNode::Ptr> buildFolderTrees(const std::vector<FileSystemFolderNode>& nodes) {
    std::unordered_map<std::string, std::vector<std::size_t>> childrenByParent;
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].parentId)
            childrenByParent[*nodes[i].parentId].push_back(i);
        else
            roots.push_back(i);
    }
    std::vector<FileSystemFolderTreeNode::Ptr> result;
    std::unordered_set<std::string> placed;
    for (auto r : roots) {
        auto root = FileSystemFolderTreeNode::make(nodes[r], idOf, parentIdOf);
        placed.insert(nodes[r].id);
        // Breadth first, so a parent chain that loops back cannot recurse.
        std::deque<FileSystemFolderTreeNode::Ptr> pending{root};
        while (!pending.empty()) {
            auto current = pending.front();
            pending.pop_front();
            auto it = childrenByParent.find(current->value.id);
            if (it == childrenByParent.end())
                continue;
            for (auto c : it->second) {
                // An id is placed once over all trees; a second node with the same id is passed
                // over. This is also what ends the walk when a chain leads back to an id already
                // placed.
                if (!placed.insert(nodes[c].id).second)
                    continue;
                auto child = FileSystemFolderTreeNode::make(nodes[c], idOf, parentIdOf);
                current->addChild(child);
                pending.push_back(child);
            }
        }
        result.push_back(root);
    }
    return result;
}

// A null logger or trash is replaced by a default, so the methods use both without checking. The
// repository has no such default and must not be null.
FileSystemFoldersService::FileSystemFoldersService(std::shared_ptr<FileSystemFoldersRepository> repository,
                                                   std::shared_ptr<Platform::Logger> logger,
                                                   std::shared_ptr<const Platform::Trash> trash)
    : repository_(std::move(repository)), logger_(logger ? std::move(logger) : sourceIngestionLogger()),
      trash_(trash ? std::move(trash) : std::make_shared<const Platform::Trash>()) {}

FileSystemFoldersService::~FileSystemFoldersService() = default;

// Derives all three views from one list, so they agree afterwards. Called with the mutex held when
// the model is the shared one. When two nodes have the same folderId, or the same path in one
// source, the later one wins in that map. Each tree is filed under the source of its root.
void FileSystemFoldersService::rebuildIndexes(Model& model, const std::vector<FileSystemFolderNode>& nodes) {
    model.allNodesById.clear();
    model.allNodesByPaths.clear();
    for (const auto& n : nodes) {
        model.allNodesById.insert_or_assign(n.folderId, n);
        model.allNodesByPaths[n.sourceId].insert_or_assign(n.absolutePath(), n);
    }
    model.rootNodes.clear();
    for (const auto& root : buildFolderTrees(nodes))
        model.rootNodes[root->value.sourceId].push_back(root);
}

// Expects the mutex to be held through the given lock and returns, or throws, with it held again.
// In between it is released for the fetch, so a caller must not carry iterators or other model
// state across this call.
void FileSystemFoldersService::loadLocked(std::unique_lock<std::mutex>& lock) {
    if (!shouldLoad_)
        return;
    // Remembers how many invalidations had come before the fetch. If the count is 4 here and an
    // invalidate() makes it 5 meanwhile, the fetched rows may be stale: they are still installed,
    // but shouldLoad_ stays true and the next call fetches again.
    const auto requestsBefore = reloadRequests_;
    lock.unlock();
    std::vector<FileSystemFolderNode> nodes;
    try {
        nodes = repository_->fetchFolderNodes();
    } catch (...) {
        // The caller's code expects to own the lock when the exception passes through. The flag is
        // untouched, so the next call tries the load again.
        lock.lock();
        throw;
    }
    lock.lock();
    rebuildIndexes(model_, nodes);
    ++loads_;
    if (reloadRequests_ == requestsBefore)
        shouldLoad_ = false;
}

void FileSystemFoldersService::loadIfNeeded() {
    std::unique_lock lock(mutex_);
    loadLocked(lock);
}

// Raises the counter as well as the flag, because a load already under way would clear the flag
// alone when it finishes. The old model stays readable until the next load.
void FileSystemFoldersService::invalidate() {
    std::lock_guard lock(mutex_);
    ++reloadRequests_;
    shouldLoad_ = true;
}

bool FileSystemFoldersService::shouldLoad() const {
    std::lock_guard lock(mutex_);
    return shouldLoad_;
}

// Counts finished loads; a fetch that threw is not included.
std::int64_t FileSystemFoldersService::loads() const {
    std::lock_guard lock(mutex_);
    return loads_;
}

// Sources without trees are skipped without a trace, so the result may be shorter than the set, or
// empty.
std::vector<FileSystemFolderTreeNode::Ptr> FileSystemFoldersService::rootNodes(const std::set<std::int64_t>& sourceIds) {
    std::unique_lock lock(mutex_);
    loadLocked(lock);
    std::vector<FileSystemFolderTreeNode::Ptr> out;
    for (auto id : sourceIds)
        if (auto it = model_.rootNodes.find(id); it != model_.rootNodes.end())
            out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
}

// Does not load: before the first load it finds nothing, and after invalidate() it still answers
// from the old model. The result is a copy that later patches do not change.
std::optional<FileSystemFolderNode> FileSystemFoldersService::node(std::int64_t folderId) const {
    std::lock_guard lock(mutex_);
    if (auto it = model_.allNodesById.find(folderId); it != model_.allNodesById.end())
        return it->second;
    return std::nullopt;
}

// The path must be spelled exactly as absolutePath() gives it, since the map compares text and
// nothing is normalised here.
std::optional<FileSystemFolderNode> FileSystemFoldersService::node(std::int64_t sourceId, const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto source = model_.allNodesByPaths.find(sourceId);
    if (source == model_.allNodesByPaths.end())
        return std::nullopt;
    if (auto it = source->second.find(path); it != source->second.end())
        return it->second;
    return std::nullopt;
}

// Walks down from the source's roots to the folder, then collects the ids of its whole subtree,
// its own included. The given node must carry its current relativePath, which steers the walk; the
// set is empty when the folder is not found.
std::set<std::int64_t> FileSystemFoldersService::subtreeFolderIds(const FileSystemFolderNode& of) const {
    std::lock_guard lock(mutex_);
    std::set<std::int64_t> ids;
    auto roots = model_.rootNodes.find(of.sourceId);
    if (roots == model_.rootNodes.end())
        return ids;
    // The stack is filled in reverse, here and for children, so that nodes are popped in their
    // original order.
    std::vector<FileSystemFolderTreeNode::Ptr> pending(roots->second.rbegin(), roots->second.rend());
    while (!pending.empty()) {
        auto t = pending.back();
        pending.pop_back();
        if (t->value.folderId == of.folderId) {
            for (const auto& v : t->flattenedValues())
                ids.insert(v.folderId);
            continue;
        }
        // Follows only children whose path begins the wanted one: for "a/b/c" it enters "a" and
        // "a/b" but not "x". The test is on plain text, so "a/b" is also entered for "a/bc"; that
        // costs a visit but no wrong result, as folderId decides the match.
        for (auto c = t->children.rbegin(); c != t->children.rend(); ++c)
            if (of.relativePath.starts_with((*c)->value.relativePath))
                pending.push_back(*c);
    }
    return ids;
}

// Adds or overwrites nodes without a fetch. The path map and the trees are patched only for a
// source the model already has; for another one just the id look-up learns of the nodes.
void FileSystemFoldersService::upsertNodes(std::int64_t sourceId, const std::vector<FileSystemFolderNode>& nodes) {
    std::lock_guard lock(mutex_);
    auto paths = model_.allNodesByPaths.find(sourceId);
    for (const auto& n : nodes) {
        model_.allNodesById.insert_or_assign(n.folderId, n);
        if (paths != model_.allNodesByPaths.end())
            paths->second.insert_or_assign(n.absolutePath(), n);
    }
    if (auto roots = model_.rootNodes.find(sourceId); roots != model_.rootNodes.end())
        for (const auto& root : roots->second)
            root->insert(nodes);
}

// Path entries are erased by the absolutePath() of the given nodes, so these must still carry the
// path under which the model knows them. Ids or paths that are not there are ignored.
void FileSystemFoldersService::removeNodes(std::int64_t sourceId, const std::vector<FileSystemFolderNode>& nodes) {
    std::lock_guard lock(mutex_);
    for (const auto& n : nodes)
        model_.allNodesById.erase(n.folderId);
    if (auto paths = model_.allNodesByPaths.find(sourceId); paths != model_.allNodesByPaths.end())
        for (const auto& n : nodes)
            paths->second.erase(n.absolutePath());
    if (auto roots = model_.rootNodes.find(sourceId); roots != model_.rootNodes.end())
        for (const auto& root : roots->second)
            for (const auto& n : nodes)
                root->remove(n.id);
}

// Replays moves and renames on the id map, then carries the new paths down to descendants and
// derives the other views anew. A move whose folder or new parent is unknown is skipped.
void FileSystemFoldersService::applyFolderMoves(const std::vector<FolderMove>& moves) {
    std::lock_guard lock(mutex_);
    auto& byId = model_.allNodesById;
    for (const auto& move : moves) {
        auto parent = byId.find(move.parentFolderId);
        auto folder = byId.find(move.folderId);
        if (parent == byId.end() || folder == byId.end())
            continue;
        auto moved = folder->second;
        moved.parentId = parent->second.id;
        moved.parentFolderId = parent->second.folderId;
        moved.name = move.name;
        // With a parent "2020" at level 1 and the name "May", the folder gets the path "2020/May"
        // and level 2. A plain rename passes the unchanged parent and takes the same way.
        moved.relativePath = joiningPathComponent(parent->second.relativePath, move.name);
        moved.level = parent->second.level + 1;
        folder->second = moved;
    }
    std::vector<FileSystemFolderNode> sorted;
    for (const auto& [id, n] : byId)
        sorted.push_back(n);
    // A parent's path is the beginning of its child's and therefore sorts first. After renaming
    // "a" to "z", "a/b" comes before "a/b/c": the first becomes "z/b", and the second then reads
    // that from the map and becomes "z/b/c".
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
    for (const auto& n : sorted) {
        if (!n.parentFolderId)
            continue;
        auto parent = byId.find(*n.parentFolderId);
        if (parent == byId.end())
            continue;
        auto updated = n;
        updated.relativePath = joiningPathComponent(parent->second.relativePath, n.name);
        updated.level = parent->second.level + 1;
        byId.insert_or_assign(n.folderId, updated);
    }
    // The path keys and trees still hold the old values, hence the full rebuild. It needs a
    // separate list because rebuildIndexes() clears the id map first.
    std::vector<FileSystemFolderNode> all;
    for (const auto& [id, n] : byId)
        all.push_back(n);
    rebuildIndexes(model_, all);
}

// This and the next two reads take no lock, as the mutex guards only the model and these go to the
// repository.
std::int64_t FileSystemFoldersService::mastersCount(const FileSystemFolderNode& in) const {
    return repository_->mastersCount(in);
}

std::optional<Persistence::Volume> FileSystemFoldersService::volume(std::optional<std::int64_t> id) const {
    return repository_->volume(id);
}

std::vector<std::string> FileSystemFoldersService::masterFilePaths(
    const Persistence::Source& source, const std::vector<std::int64_t>& representationIds) const {
    return repository_->masterFilePaths(source, representationIds);
}

// Creates one level only: the parent folder must exist already, or the call fails.
bool FileSystemFoldersService::createFSFolder(const FileSystemFolderNode& parentNode, const std::string& name) const {
    try {
        requireValidName(name);
        const auto folder = folderInsideRoot(parentNode);
        // create_directory answers false, without error, when a folder is there.
        if (!fs::create_directory(folder / name))
            throw std::system_error(std::make_error_code(std::errc::file_exists), (folder / name).string());
        return true;
    } catch (const std::exception& e) {
        logger_->error("{}can't create folder {} because of {}", kLogPrefix, name, e.what());
        return false;
    }
}

bool FileSystemFoldersService::removeFSFolder(const FileSystemFolderNode& parentNode, const std::string& name) const {
    try {
        requireValidName(name);
        const auto target = folderInsideRoot(parentNode) / name;
        // remove_all reports a missing path as zero removed items and not as an error, so this
        // check is what makes it a failure.
        if (!Platform::itemExists(target))
            throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), target.string());
        // A link is removed itself, never what it points to.
        fs::remove_all(target);
        return true;
    } catch (const std::exception& e) {
        logger_->error("{}can't remove folder {} because of {}", kLogPrefix, name, e.what());
        return false;
    }
}

bool FileSystemFoldersService::renameFSNode(const FileSystemFolderNode& node, const std::string& newName) const {
    try {
        requireValidName(newName);
        const auto folder = folderInsideRoot(node);
        Platform::moveItemWithoutReplacing(folder, folder.parent_path() / newName);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Keeps the folder's own name. Each node is checked against the root of its own source.
bool FileSystemFoldersService::moveFSFolder(const FileSystemFolderNode& node,
                                            const FileSystemFolderNode& parentNode) const {
    try {
        const auto folder = folderInsideRoot(node);
        Platform::moveItemWithoutReplacing(folder, folderInsideRoot(parentNode) / folder.filename());
        return true;
    } catch (const std::exception& e) {
        logger_->error("{}can't movefolder {} because of {}", kLogPrefix, node.absolutePath(), e.what());
        return false;
    }
}

bool FileSystemFoldersService::moveFSFolderToTrash(const FileSystemFolderNode& node) const {
    try {
        trash_->trashItem(folderInsideRoot(node));
        return true;
    } catch (const std::exception& e) {
        logger_->error("{}can't movefolder {} to trash of {}", kLogPrefix, node.absolutePath(), e.what());
        return false;
    }
}

// Renames a file together with the files the repository relates to it, by exchanging the stem in
// each name. Renaming "IMG_1.jpg" to "Trip.jpg" also turns a related "IMG_1.xmp" into "Trip.xmp".
// Each file keeps its own extension; the one in newName is not used.
bool FileSystemFoldersService::renameFSFile(const Persistence::Source& source, const FileSystemFolderNode& node,
                                            const std::string& oldName, const std::string& newName) const {
    std::vector<std::string> related;
    try {
        requireValidName(oldName);
        requireValidName(newName);
        const auto oldPath = joiningPathComponent(node.absolutePath(), oldName);
        related = repository_->relatedFilePaths(source, node, {oldPath});
    } catch (const std::exception& e) {
        logger_->error("{}can't rename file {} because of {}", kLogPrefix, oldName, e.what());
        return false;
    }
    const auto oldBase = fs::path(oldName).stem().string();
    const auto newBase = fs::path(newName).stem().string();
    // All targets are worked out before the first move, so the error log can show the full plan
    // whichever move failed.
    std::vector<std::pair<fs::path, fs::path>> pairs;
    for (const auto& p : related) {
        fs::path from(p);
        pairs.emplace_back(from, from.parent_path() / replacingAll(from.filename().string(), oldBase, newBase));
    }
    try {
        for (const auto& [from, to] : pairs) {
            requireValidName(to.filename().string());
            Platform::moveItemWithoutReplacing(from, to);
        }
        return true;
    } catch (const std::exception& e) {
        std::vector<std::string> texts;
        for (const auto& [from, to] : pairs)
            texts.push_back("(" + from.string() + ", " + to.string() + ")");
        logger_->error("{}can't rename file {} because of {}", kLogPrefix, listText(texts), e.what());
        return false;
    }
}

bool FileSystemFoldersService::moveFSFiles(const std::vector<std::string>& paths, const FileSystemFolderNode& to) const {
    try {
        // Nothing to move is a success, even when the target folder could not be used.
        if (paths.empty())
            return true;
        const auto folder = folderInsideRoot(to);
        // Stops at the first failure; files moved before it stay in the new folder, so false does
        // not mean that nothing changed.
        for (const auto& p : paths)
            Platform::moveItemWithoutReplacing(p, folder / fs::path(p).filename());
        return true;
    } catch (const std::exception& e) {
        logger_->error("{}can't move files {} because of {}", kLogPrefix, listText(paths), e.what());
        return false;
    }
}

} // namespace SourceIngestion
