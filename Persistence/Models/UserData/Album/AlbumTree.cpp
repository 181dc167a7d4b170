#include "Persistence/Models/UserData/Album/AlbumTree.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "CorePersistence/CorePersistenceModule.h"

namespace Persistence {

std::optional<std::int64_t> collectionId(const OrderedMediaCollection& c) {
    return std::visit([](const auto& v) { return v.id; }, c);
}

const std::string& collectionInternalUuid(const OrderedMediaCollection& c) {
    return std::visit([](const auto& v) -> const std::string& { return v.internalUuid; }, c);
}

std::optional<std::int64_t> collectionParentId(const OrderedMediaCollection& c) {
    return std::visit([](const auto& v) { return v.parentId(); }, c);
}

std::int64_t collectionOrder(const OrderedMediaCollection& c) {
    return std::visit([](const auto& v) { return v.order; }, c);
}

RecordStatus collectionStatus(const OrderedMediaCollection& c) {
    return std::visit([](const auto& v) { return v.status; }, c);
}

std::string AlbumNode::identifier(std::optional<std::int64_t> id, bool isBin) {
    return std::string(isBin ? "B:" : "A:") + std::to_string(id.value_or(-1));
}

std::string AlbumNode::identifier() const {
    return identifier(collectionId(orderedMediaCollection), asBin() != nullptr);
}

std::string AlbumNode::name() const {
    if (auto a = asAlbum())
        return a->name;
    if (auto b = asBin())
        return b->name;
    return "noName";
}

namespace {

void sortByOrder(std::vector<AlbumNode>& nodes) {
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const AlbumNode& a, const AlbumNode& b) { return a.order() < b.order(); });
}

std::optional<std::int64_t> albumIdOf(const AlbumNode& node) {
    if (auto a = node.asAlbum())
        return a->id;
    return std::nullopt;
}

std::optional<std::int64_t> binIdOf(const AlbumNode& node) {
    if (auto b = node.asBin())
        return b->id;
    return std::nullopt;
}

// Expansion that refuses to enter a folder twice on one path, so that a
// folder inside itself can never recurse forever.
AlbumNode expand(const AlbumNode& node, const std::vector<Album>& albums, const std::vector<Bin>& bins,
                 std::set<std::int64_t>& path, std::set<std::int64_t>& rings) {
    const Album* folder = node.asAlbum();
    if (!folder || folder->albumType != AlbumType::Folder || !folder->id)
        return node;
    const std::int64_t f = *folder->id;
    if (!path.insert(f).second) {
        rings.insert(f);
        return AlbumNode(*folder);
    }
    std::vector<AlbumNode> albumNodes, binNodes;
    for (const auto& a : albums)
        if (a.parent == f)
            albumNodes.emplace_back(a);
    sortByOrder(albumNodes);
    for (auto& n : albumNodes)
        n = expand(n, albums, bins, path, rings);
    for (const auto& b : bins)
        if (b.parentFolder == f)
            binNodes.emplace_back(b);
    sortByOrder(binNodes);
    std::vector<AlbumNode> children = std::move(albumNodes);
    children.insert(children.end(), binNodes.begin(), binNodes.end());
    sortByOrder(children);
    path.erase(f);
    return AlbumNode(*folder, std::move(children));
}

// Folder ids whose chain of parents comes back to themselves.
std::vector<std::int64_t> foldersInRings(const std::vector<Album>& albums) {
    std::map<std::int64_t, std::optional<std::int64_t>> parentOf;
    for (const auto& a : albums)
        if (a.id)
            parentOf[*a.id] = a.parent;
    std::vector<std::int64_t> rings;
    for (const auto& [id, parent] : parentOf) {
        std::set<std::int64_t> seen{id};
        auto next = parent;
        while (next) {
            if (*next == id) {
                rings.push_back(id);
                break;
            }
            if (!seen.insert(*next).second)
                break; // a ring above, not through this folder
            auto up = parentOf.find(*next);
            if (up == parentOf.end())
                break;
            next = up->second;
        }
    }
    return rings;
}

void reportRings(const std::vector<std::int64_t>& rings) {
    if (rings.empty())
        return;
    std::string ids;
    for (auto id : rings)
        ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    CorePersistence::logger()->logMessage(Platform::LogLevel::error,
                                          "Album folders hold each other in a ring and are left out of the "
                                          "album tree: " +
                                              ids);
}

} // namespace

AlbumNode AlbumNode::expanded(const std::vector<Album>& albums, const std::vector<Bin>& bins) const {
    std::set<std::int64_t> path, rings;
    return expand(*this, albums, bins, path, rings);
}

bool AlbumNode::containsAlbum(std::optional<std::int64_t> albumId) const {
    bool result = false;
    for (const auto& child : children) {
        if (albumIdOf(child) == albumId)
            return true;
        if (child.isFolder() && !result)
            result = child.containsAlbum(albumId);
    }
    return result;
}

AlbumNode AlbumNode::replacing(const Album& album) const {
    std::vector<AlbumNode> newChildren;
    newChildren.reserve(children.size());
    for (const auto& child : children)
        newChildren.push_back(child.replacing(album));
    if (asAlbum() && albumIdOf(*this) == album.id)
        return AlbumNode(album, std::move(newChildren));
    return AlbumNode(orderedMediaCollection, std::move(newChildren));
}

AlbumNode AlbumNode::replacing(const Bin& bin) const {
    std::vector<AlbumNode> newChildren;
    newChildren.reserve(children.size());
    for (const auto& child : children)
        newChildren.push_back(child.replacing(bin));
    if (asBin() && binIdOf(*this) == bin.id)
        return AlbumNode(bin, std::move(newChildren));
    return AlbumNode(orderedMediaCollection, std::move(newChildren));
}

namespace AlbumTree {

AlbumTreeBuild build(const std::vector<Album>& albums, const std::vector<Bin>& bins) {
    AlbumTreeBuild result;
    for (const auto& a : albums)
        if (!a.parent)
            result.forest.emplace_back(a);
    for (const auto& b : bins)
        if (!b.parentFolder)
            result.forest.emplace_back(b);
    sortByOrder(result.forest);
    std::set<std::int64_t> path, rings;
    for (auto& n : result.forest)
        n = expand(n, albums, bins, path, rings);
    result.foldersInRings = foldersInRings(albums);
    return result;
}

std::vector<AlbumNode> tree(const std::vector<Album>& albums, const std::vector<Bin>& bins) {
    auto built = build(albums, bins);
    reportRings(built.foldersInRings);
    return std::move(built.forest);
}

void replaceTree(std::vector<AlbumNode>& forest, const std::vector<Album>& albums,
                 const std::vector<Bin>& bins) {
    forest = tree(albums, bins);
}

std::vector<AlbumNode> tree(const std::vector<AlbumNode>& nodes) {
    std::unordered_map<std::string, AlbumNode> index;
    std::vector<std::string> order; // first-seen order of the keys, for a stable result
    auto keyOf = [](const AlbumNode& n) -> std::string {
        auto id = collectionId(n.orderedMediaCollection);
        if (!id)
            return "Unknown";
        return (n.asBin() ? "B:" : "A:") + std::to_string(*id);
    };
    std::function<void(const AlbumNode&)> add = [&](const AlbumNode& n) {
        const std::string key = keyOf(n);
        if (!index.count(key))
            order.push_back(key);
        index.insert_or_assign(key, AlbumNode(n.orderedMediaCollection));
        for (const auto& c : n.children)
            add(c);
    };
    for (const auto& n : nodes)
        add(n);

    std::unordered_map<std::string, std::vector<AlbumNode>> childrenOf;
    std::vector<AlbumNode> top;
    std::vector<Album> indexedAlbums;
    for (const auto& key : order) {
        const AlbumNode& n = index.at(key);
        if (auto a = n.asAlbum())
            indexedAlbums.push_back(*a);
        if (auto parent = collectionParentId(n.orderedMediaCollection))
            childrenOf["A:" + std::to_string(*parent)].push_back(n);
        else
            top.push_back(n);
    }
    sortByOrder(top);
    std::function<AlbumNode(const AlbumNode&, std::set<std::string>&)> rebuild =
        [&](const AlbumNode& n, std::set<std::string>& path) {
            const std::string key = keyOf(n);
            std::vector<AlbumNode> kids;
            auto it = childrenOf.find(key);
            if (it != childrenOf.end() && path.insert(key).second) {
                kids = it->second;
                sortByOrder(kids);
                for (auto& k : kids)
                    k = rebuild(k, path);
                path.erase(key);
            }
            return AlbumNode(n.orderedMediaCollection, std::move(kids));
        };
    std::vector<AlbumNode> forest;
    for (const auto& n : top) {
        std::set<std::string> path;
        forest.push_back(rebuild(n, path));
    }
    reportRings(foldersInRings(indexedAlbums));
    return forest;
}

Found find(const AlbumNode& in, const std::optional<AlbumNode>& parent,
           const std::function<bool(const AlbumNode&)>& where) {
    if (where(in))
        return {in, parent};
    for (const auto& child : in.children) {
        auto found = AlbumTree::find(child, in, where);
        if (found.node)
            return found;
    }
    return {};
}

std::optional<AlbumNode> node(std::string_view withIdentifier, const std::vector<AlbumNode>& forest) {
    std::optional<AlbumNode> result;
    for (const auto& top : forest) {
        if (top.identifier() == withIdentifier)
            return top;
        if (top.isFolder()) {
            auto found = AlbumTree::find(
                top, std::nullopt, [&](const AlbumNode& n) { return n.identifier() == withIdentifier; });
            if (found.node)
                result = found.node;
        }
    }
    return result;
}

std::optional<AlbumNode> nodeWithAlbumId(std::optional<std::int64_t> id,
                                         const std::vector<AlbumNode>& forest) {
    return node(AlbumNode::identifierOfAlbum(id), forest);
}

std::optional<AlbumNode> nodeWithBinId(std::optional<std::int64_t> id, const std::vector<AlbumNode>& forest) {
    return node(AlbumNode::identifierOfBin(id), forest);
}

std::optional<AlbumNode> nodeWithAlbumUuid(std::string_view uuid, const std::vector<AlbumNode>& forest) {
    for (const auto& top : forest) {
        auto found = AlbumTree::find(top, std::nullopt, [&](const AlbumNode& n) {
            auto a = n.asAlbum();
            return a && a->internalUuid == uuid;
        });
        if (found.node)
            return found.node;
    }
    return std::nullopt;
}

namespace {
std::optional<std::int64_t> parentFolderIdWhere(const std::vector<AlbumNode>& forest,
                                                const std::function<bool(const AlbumNode&)>& where) {
    for (const auto& top : forest) {
        auto found = AlbumTree::find(top, std::nullopt, where);
        if (!found.node)
            continue;
        if (!found.parent)
            return std::nullopt;
        return albumIdOf(*found.parent);
    }
    return std::nullopt;
}
} // namespace

std::optional<std::int64_t> parentFolderId(std::optional<std::int64_t> ofAlbumId,
                                           const std::vector<AlbumNode>& forest) {
    return parentFolderIdWhere(forest,
                               [&](const AlbumNode& n) { return n.asAlbum() && albumIdOf(n) == ofAlbumId; });
}

std::optional<std::int64_t> parentFolderIdOfBin(std::optional<std::int64_t> ofBinId,
                                                const std::vector<AlbumNode>& forest) {
    return parentFolderIdWhere(forest,
                               [&](const AlbumNode& n) { return n.asBin() && binIdOf(n) == ofBinId; });
}

namespace {
void collectAlbumIds(const AlbumNode& n, bool inside, std::optional<std::int64_t> folderId,
                     std::vector<std::optional<std::int64_t>>& out) {
    const bool matches = n.asAlbum() && albumIdOf(n) == folderId;
    for (const auto& c : n.children) {
        if (c.isFolder()) {
            collectAlbumIds(c, matches ? true : inside, folderId, out);
        } else if ((matches || inside) && c.asAlbum() && c.asAlbum()->id) {
            out.push_back(c.asAlbum()->id);
        }
    }
}

void addFolders(const AlbumNode& n, std::int64_t level, std::vector<FolderLevel>& out) {
    out.push_back({level, n.asAlbum() ? std::optional<Album>(*n.asAlbum()) : std::nullopt});
    for (const auto& c : n.children)
        if (c.isFolder())
            addFolders(c, level + 1, out);
}
} // namespace

std::vector<std::optional<std::int64_t>> albumIds(std::optional<std::int64_t> inFolderWithId,
                                                  const std::vector<AlbumNode>& forest) {
    std::vector<std::optional<std::int64_t>> out;
    for (const auto& top : forest)
        collectAlbumIds(top, false, inFolderWithId, out);
    return out;
}

std::vector<FolderLevel> folderHierarchy(const std::vector<AlbumNode>& forest) {
    std::vector<FolderLevel> out;
    for (const auto& top : forest)
        if (top.isFolder())
            addFolders(top, 1, out);
    return out;
}

std::vector<AlbumNode> replacing(const Album& album, const std::vector<AlbumNode>& forest) {
    std::vector<AlbumNode> out;
    out.reserve(forest.size());
    for (const auto& n : forest)
        out.push_back(n.replacing(album));
    return out;
}

std::vector<AlbumNode> replacing(const Bin& bin, const std::vector<AlbumNode>& forest) {
    std::vector<AlbumNode> out;
    out.reserve(forest.size());
    for (const auto& n : forest)
        out.push_back(n.replacing(bin));
    return out;
}

void replace(const Album& album, std::vector<AlbumNode>& forest) {
    forest = replacing(album, forest);
}

} // namespace AlbumTree

} // namespace Persistence
