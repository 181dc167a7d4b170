#pragma once

// The in-memory tree of albums, folders and bins, built from the records'
// parent ids and sibling orders. Trees are plain values; nothing here
// touches a database.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Persistence/Models/UserData/Album/Album.h"
#include "Persistence/Models/UserData/Bin/Bin.h"
#include "Platform/Foundation/QuilloError.h"

namespace Persistence {

// What an album and a bin offer as a node of the tree.
using OrderedMediaCollection = std::variant<Album, Bin>;

std::optional<std::int64_t> collectionId(const OrderedMediaCollection& collection);
const std::string& collectionInternalUuid(const OrderedMediaCollection& collection);
std::optional<std::int64_t> collectionParentId(const OrderedMediaCollection& collection);
std::int64_t collectionOrder(const OrderedMediaCollection& collection);
RecordStatus collectionStatus(const OrderedMediaCollection& collection);

struct AlbumNode {
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { invalidAlbumNode };
        Errors() : QuilloError("invalidAlbumNode") {}
        Code code() const { return Code::invalidAlbumNode; }
    };

    OrderedMediaCollection orderedMediaCollection;
    std::vector<AlbumNode> children;

    AlbumNode(OrderedMediaCollection collection, std::vector<AlbumNode> children = {})
        : orderedMediaCollection(std::move(collection)), children(std::move(children)) {}
    explicit AlbumNode(Album album, std::vector<AlbumNode> children = {})
        : orderedMediaCollection(std::move(album)), children(std::move(children)) {}
    explicit AlbumNode(Bin bin, std::vector<AlbumNode> children = {})
        : orderedMediaCollection(std::move(bin)), children(std::move(children)) {}

    // "A:" or "B:" and the id, -1 without one.
    std::string identifier() const;
    static std::string identifier(std::optional<std::int64_t> albumId, bool isBin = false);
    static std::string identifierOfAlbum(std::optional<std::int64_t> albumId) {
        return identifier(albumId, false);
    }
    static std::string identifierOfBin(std::optional<std::int64_t> binId) { return identifier(binId, true); }

    const Album* asAlbum() const { return std::get_if<Album>(&orderedMediaCollection); }
    const Bin* asBin() const { return std::get_if<Bin>(&orderedMediaCollection); }
    bool isFolder() const { return asAlbum() && asAlbum()->isFolder(); }
    std::int64_t order() const { return collectionOrder(orderedMediaCollection); }
    std::string name() const;

    // This node with its subtree rebuilt from the records (folders only).
    AlbumNode expanded(const std::vector<Album>& albums, const std::vector<Bin>& bins) const;
    bool containsAlbum(std::optional<std::int64_t> albumId) const;
    AlbumNode replacing(const Album& album) const;
    AlbumNode replacing(const Bin& bin) const;
};

// A forest and the folders that could not be placed because their parents
// form a ring (each such folder is, at some depth, inside itself).
struct AlbumTreeBuild {
    std::vector<AlbumNode> forest;
    std::vector<std::int64_t> foldersInRings;
};

namespace AlbumTree {

// The forest of the records; folders in rings are logged at error level.
std::vector<AlbumNode> tree(const std::vector<Album>& albums, const std::vector<Bin>& bins);
AlbumTreeBuild build(const std::vector<Album>& albums, const std::vector<Bin>& bins);
void replaceTree(std::vector<AlbumNode>& forest, const std::vector<Album>& albums,
                 const std::vector<Bin>& bins);
// The forest rebuilt from these nodes and all their descendants by parent ids.
std::vector<AlbumNode> tree(const std::vector<AlbumNode>& nodes);

struct Found {
    std::optional<AlbumNode> node;
    std::optional<AlbumNode> parent;
};
Found find(const AlbumNode& in, const std::optional<AlbumNode>& parent,
           const std::function<bool(const AlbumNode&)>& where);

std::optional<AlbumNode> node(std::string_view withIdentifier, const std::vector<AlbumNode>& forest);
std::optional<AlbumNode> nodeWithAlbumId(std::optional<std::int64_t> id,
                                         const std::vector<AlbumNode>& forest);
std::optional<AlbumNode> nodeWithBinId(std::optional<std::int64_t> id, const std::vector<AlbumNode>& forest);
std::optional<AlbumNode> nodeWithAlbumUuid(std::string_view uuid, const std::vector<AlbumNode>& forest);
std::optional<std::int64_t> parentFolderId(std::optional<std::int64_t> ofAlbumId,
                                           const std::vector<AlbumNode>& forest);
std::optional<std::int64_t> parentFolderIdOfBin(std::optional<std::int64_t> ofBinId,
                                                const std::vector<AlbumNode>& forest);

std::vector<std::optional<std::int64_t>> albumIds(std::optional<std::int64_t> inFolderWithId,
                                                  const std::vector<AlbumNode>& forest);
struct FolderLevel {
    std::int64_t level = 1;
    std::optional<Album> album;
};
std::vector<FolderLevel> folderHierarchy(const std::vector<AlbumNode>& forest);

std::vector<AlbumNode> replacing(const Album& album, const std::vector<AlbumNode>& forest);
std::vector<AlbumNode> replacing(const Bin& bin, const std::vector<AlbumNode>& forest);
// In place; the forest stays as it was when the replacement fails.
void replace(const Album& album, std::vector<AlbumNode>& forest);

} // namespace AlbumTree

} // namespace Persistence
