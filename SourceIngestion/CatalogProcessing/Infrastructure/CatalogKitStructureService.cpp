/*
 * Converts a catalog's organizables, keywords and faces into the records the ingestion stores. The
 * work comes in two forms: one reads the whole catalog, the other answers for a single version and
 * resolves its uuids against a SourceStructuresAggregate built earlier. Keywords pass through an
 * index by catalog id, which finds each keyword's top ancestor and so separates the face keyword
 * trees from the ordinary ones.
 */
#include <map>
#include <set>

#include "Persistence/Models/App/Faces/FaceKeywordsRoot.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/StructureService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"

namespace SourceIngestion {

using CatalogKit::CatalogKeyword;
using Persistence::Keyword;
using Persistence::Node;

namespace {

bool isLineBreak(unsigned char c) { return c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Lines joined with ", ", empty ones left out (U+0085, U+2028 and U+2029 too).
std::string joinedLines(const std::string& name) {
    // Starts with one empty piece, so back() is valid from the first character on.
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        // Length in bytes of the line break found at i: one for the ASCII breaks, two for C2 85,
        // three for E2 80 A8 or E2 80 A9. The length checks come before the look ahead, so a
        // sequence cut off at the end of the name is copied as plain text.
        std::size_t skip = 0;
        if (isLineBreak(c))
            skip = 1;
        else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0x85)
            skip = 2;
        else if (c == 0xE2 && i + 2 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(name[i + 2]) == 0xA8 || static_cast<unsigned char>(name[i + 2]) == 0xA9))
            skip = 3;
        if (skip) {
            pieces.emplace_back();
            // The loop adds one more itself. A three-byte break at index 4 moves i to 6 here and
            // to 7 for the next round.
            i += skip - 1;
        } else {
            pieces.back().push_back(name[i]);
        }
    }
    std::string joined;
    // Neighbouring breaks leave empty pieces, which are dropped here. "Trip\r\n\nRome" splits into
    // "Trip", "", "" and "Rome" and comes out as "Trip, Rome".
    for (const auto& piece : pieces) {
        if (piece.empty())
            continue;
        if (!joined.empty())
            joined.append(", ");
        joined.append(piece);
    }
    return joined;
}

// The first cast that succeeds decides, so for a definition that matches several of these classes
// the order of the checks matters. A definition that matches none is unknown.
Node::NodeType typeOf(const CatalogKit::Organizable& d) {
    if (dynamic_cast<const CatalogKit::EventDefinition*>(&d))
        return Node::NodeType::event;
    if (dynamic_cast<const CatalogKit::VideoAppBinDefinition*>(&d))
        return Node::NodeType::videoAppBin;
    if (dynamic_cast<const CatalogKit::AlbumDefinition*>(&d))
        return Node::NodeType::album;
    if (dynamic_cast<const CatalogKit::ProjectDefinition*>(&d))
        return Node::NodeType::project;
    if (dynamic_cast<const CatalogKit::OrganizationFolder*>(&d))
        return Node::NodeType::folder;
    return Node::NodeType::unknown;
}

// Keywords by catalog id. The map is ordered, so walking it visits them by ascending id.
struct KeywordIndex {
    std::map<std::int64_t, CatalogKeyword> byId;

    // The top ancestor reached by following parents with a name, a cycle
    // ending the walk.
    const CatalogKeyword& top(const CatalogKeyword& keyword) const {
        const CatalogKeyword* current = &keyword;
        // The keyword itself counts as visited, so one that names itself as parent is its own top.
        std::set<std::int64_t> visited{keyword.id};
        while (current->parent) {
            auto it = byId.find(*current->parent);
            // An absent or nameless parent ends the walk at the last keyword reached. So does a
            // repeated id: with 5 and 7 as each other's parent, starting at 5 moves to 7, finds 5
            // already visited and returns 7.
            if (it == byId.end() || !it->second.name || it->second.name->empty() || !visited.insert(it->first).second)
                break;
            current = &it->second;
        }
        // Refers either to the argument or to an entry of byId, so it must not outlive them.
        return *current;
    }
    bool isFaceRoot(const CatalogKeyword& k) const {
        return k.name && Persistence::FaceKeywordsRoot::isRootName(*k.name);
    }
    // Empty when the keyword has no parent or the parent is not indexed. Unlike top, it accepts a
    // parent without a name.
    std::optional<std::string> parentUuid(const CatalogKeyword& k) const {
        if (!k.parent)
            return std::nullopt;
        auto it = byId.find(*k.parent);
        return it == byId.end() ? std::nullopt : std::optional<std::string>(it->second._uuid);
    }
};

// The parent is given twice: as a uuid, looked up in the index, and as the stored row's id, which
// only the per-version caller can supply.
Keyword record(const CatalogKeyword& k, const KeywordIndex& index, bool isReferenced, std::optional<std::int64_t> parentId) {
    std::optional<Persistence::CatalogKeywordType> type;
    if (k.type) // the two kinds share their raw values
        type = Persistence::catalogKeywordTypeFromRaw(static_cast<std::int64_t>(*k.type));
    return Keyword::fromCatalogKeyword(k._uuid, k.name, isReferenced, type, index.parentUuid(k), parentId, nullptr);
}

} // namespace

Node structureNode(const CatalogKit::Organizable& definition, bool knownParent) {
    Node node;
    node.externalId = definition.uuid();
    // A parent uuid the catalog does not contain is dropped, so the node has no parent rather than
    // one that cannot be found.
    node.parentExternalId = knownParent ? definition.parentUuid() : std::nullopt;
    node.name = joinedLines(definition.name());
    node.type = typeOf(definition);
    // Without an order number the node keeps its default.
    if (auto order = definition.orderNumber())
        node.orderNumber = *order;
    return node;
}

std::vector<Node> CatalogKitStructureService::nodes(CatalogReader& from) {
    auto definitions = from.sharedStorage().organizables();
    // All uuids are gathered before any node is built, because a child may be listed ahead of its
    // parent.
    std::set<std::string> ids;
    for (const auto& d : definitions)
        ids.insert(d->uuid());
    std::vector<Node> nodes;
    for (const auto& d : definitions) {
        auto parent = d->parentUuid();
        nodes.push_back(structureNode(*d, parent && ids.count(*parent)));
    }
    return nodes;
}

// Builds no nodes of its own: the uuids of the version's organizables are looked up among the
// structures already collected.
std::vector<Node> CatalogKitStructureService::nodes(const CatalogKit::MasterMediaDefinition& master,
                                                    const CatalogKit::VersionMediaDefinition& forVersion,
                                                    CatalogReader& from, const SourceStructuresAggregate& structures) {
    std::vector<std::string> externalIds;
    for (const auto& s : from.getOrganizables(master, forVersion))
        externalIds.push_back(s->uuid());
    return structures.nodes(externalIds);
}

std::vector<Keyword> CatalogKitStructureService::keywords(CatalogReader& from) {
    KeywordIndex index;
    // When an id occurs twice, the later keyword replaces the earlier one.
    for (const auto& k : from.sharedStorage().keywords())
        index.byId.insert_or_assign(k.id, k);
    std::vector<Keyword> kept;
    for (const auto& [id, k] : index.byId) {
        const auto& top = index.top(k);
        if (index.isFaceRoot(top)) {
            // Of a face keyword tree only the root is kept, marked as not referenced. If keyword 2
            // sits below face root 1, both have 1 as top: 1 equals its own top and stays, 2 does
            // not and is left out.
            if (top.id == k.id)
                kept.push_back(record(k, index, false, std::nullopt));
            continue;
        }
        kept.push_back(record(k, index, k.isReferenced, std::nullopt));
    }
    return kept;
}

std::vector<Keyword> CatalogKitStructureService::keywords(const CatalogKit::VersionMediaDefinition& forVersion,
                                                          CatalogReader& from,
                                                          const SourceStructuresAggregate& structures) {
    auto versionKeywords = from.getKeywords(forVersion);
    KeywordIndex index;
    for (const auto& k : from.sharedStorage().keywords())
        index.byId.insert_or_assign(k.id, k);
    // The version's own keywords go in last, so they win over shared ones with the same id and can
    // also serve as parents.
    for (const auto& k : versionKeywords)
        index.byId.insert_or_assign(k.id, k);
    std::vector<Keyword> kept;
    for (const auto& k : versionKeywords) {
        // Here the face root is dropped as well, since it is its own top.
        if (index.isFaceRoot(index.top(k)))
            continue;
        std::optional<std::int64_t> parentId;
        // Turns the parent's uuid into the id known to the structures; without an indexed parent
        // the id stays empty.
        if (auto parent = index.parentUuid(k))
            parentId = structures.keywordId(*parent);
        kept.push_back(record(k, index, k.isReferenced, parentId));
    }
    return kept;
}

std::vector<Persistence::Face> CatalogKitStructureService::faces(CatalogReader& from) {
    std::vector<Persistence::Face> faces;
    for (const auto& f : from.getFaces())
        faces.push_back(Persistence::Face::fromDefinition(f->uuid(), f->name(), f->fullName(), f->email(), nullptr));
    return faces;
}

std::vector<Persistence::RepresentationFace>
CatalogKitStructureService::representationFaces(const CatalogKit::MasterMediaDefinition& forMaster,
                                                const CatalogKit::VersionMediaDefinition& version, CatalogReader& from,
                                                const SourceStructuresAggregate& structures) {
    // Remembers the order in which faces first appear, since the map sorts by uuid. Detections of
    // B, A, B give B with two entries, then A with one.
    std::vector<std::string> order;
    std::map<std::string, std::vector<Persistence::RepresentationFace::DetectedFace>> groups;
    for (const auto& detected : from.getDetectedFaces(forMaster, version)) {
        auto rect = detected->rect();
        auto key = detected->faceUuid();
        // Has to be asked before the group is filled, because groups[key] creates the entry.
        if (!groups.count(key))
            order.push_back(key);
        groups[key].push_back({rect.x, rect.y, rect.width, rect.height, detected->confidence(), detected->rotation()});
    }
    std::vector<Persistence::RepresentationFace> faces;
    // A face uuid the structures do not know is skipped, and so is a group for which no record can
    // be made.
    for (const auto& key : order)
        if (auto faceId = structures.faceId(key))
            if (auto face = Persistence::RepresentationFace::make(faceId, groups[key]))
                faces.push_back(*face);
    return faces;
}

} // namespace SourceIngestion
