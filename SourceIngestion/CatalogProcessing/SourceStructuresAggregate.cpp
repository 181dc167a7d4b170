/*
 * Holds a source's nodes, faces and keywords in maps keyed by external id and translates those ids
 * into record ids. Once records have ids, updateNodesIds copies them into the nodes and resolves
 * the parents, and buildNodesTrees then links the nodes into trees. That order is needed because
 * the trees are built from the ids alone, and they do not follow later changes until they are
 * built again. The JSON functions at the end store and restore the structures that belong to a
 * single version.
 */
#include "SourceIngestion/CatalogProcessing/SourceStructuresAggregate.h"

#include <functional>

namespace SourceIngestion {

using Persistence::Face;
using Persistence::Keyword;
using Persistence::Node;

namespace {

// When two records share an external id, the later one in the vector wins.
template <typename R> std::unordered_map<std::string, R> indexed(const std::vector<R>& records) {
    std::unordered_map<std::string, R> index;
    index.reserve(records.size());
    for (const auto& r : records)
        index.insert_or_assign(r.externalId, r);
    return index;
}

// Copies the records out in the map's own order, which is unspecified; callers must not rely on
// the order they passed in.
template <typename R> std::vector<R> valuesOf(const std::unordered_map<std::string, R>& index) {
    std::vector<R> values;
    values.reserve(index.size());
    for (const auto& [key, value] : index)
        values.push_back(value);
    return values;
}

// Empty for an unknown external id, and also for a record that is known but has no id yet.
template <typename R>
std::optional<std::int64_t> idIn(const std::unordered_map<std::string, R>& index, const std::string& externalId) {
    auto it = index.find(externalId);
    if (it == index.end())
        return std::nullopt;
    return it->second.id;
}

// Adds a node before its children, so a parent comes ahead of all its descendants in the output.
void appendSubtree(const NodeTreeNode::Ptr& node, std::vector<NodeTreeNode::Ptr>& out) {
    out.push_back(node);
    for (const auto& child : node->children)
        appendSubtree(child, out);
}

} // namespace

SourceStructuresAggregate::SourceStructuresAggregate(const std::vector<Node>& nodes, const std::vector<Face>& faces,
                                                     const std::vector<Keyword>& keywords, std::string sourceUuid)
    : nodesByExternalId(indexed(nodes)), facesByExternalId(indexed(faces)), keywordsByExternalId(indexed(keywords)),
      sourceUuid(std::move(sourceUuid)) {}

std::vector<Node> SourceStructuresAggregate::allNodes() const { return valuesOf(nodesByExternalId); }
std::vector<Face> SourceStructuresAggregate::allFaces() const { return valuesOf(facesByExternalId); }
std::vector<Keyword> SourceStructuresAggregate::allKeywords() const { return valuesOf(keywordsByExternalId); }

// Unknown external ids are skipped, and nodes that the map does not mention keep their ids.
void SourceStructuresAggregate::updateNodesIds(const std::unordered_map<std::string, std::int64_t>& idsByExternalIds) {
    for (const auto& [externalId, id] : idsByExternalIds) {
        auto it = nodesByExternalId.find(externalId);
        if (it == nodesByExternalId.end())
            continue;
        auto& node = it->second;
        node.id = id;
        if (node.parentExternalId) {
            auto parent = idsByExternalIds.find(*node.parentExternalId);
            // The parent is looked up in the given map only, not among the stored nodes, so
            // parents have to be passed along with their children. With A = 1 and B = 2, where B's
            // parent is A, B gets parentId 1; with B = 2 alone, B's parentId is cleared and it
            // would be built as a root.
            node.parentId = parent == idsByExternalIds.end() ? std::nullopt : std::optional<std::int64_t>(parent->second);
        }
    }
}

// Groups the nodes by parent id, then builds each tree downwards from its root. The pointers used
// on the way refer into nodesByExternalId, which must not change while this runs.
void SourceStructuresAggregate::buildNodesTrees() {
    std::function<std::optional<std::int64_t>(const Node&)> toId = [](const Node& n) { return n.id; };
    std::function<std::optional<std::int64_t>(const Node&)> toParentId = [](const Node& n) { return n.parentId; };

    // Children by parent id; only nodes with an id can be placed.
    std::unordered_map<std::int64_t, std::vector<const Node*>> childrenByParent;
    std::vector<const Node*> roots;
    for (const auto& [key, node] : nodesByExternalId) {
        if (!node.id)
            continue;
        // A node whose parent id belongs to no known node is filed here but never reached from a
        // root. For ids 1 (no parent), 2 (parent 1) and 3 (parent 9), the forest is 1 with child
        // 2, and 3 is left out.
        if (node.parentId)
            childrenByParent[*node.parentId].push_back(&node);
        else
            roots.push_back(&node);
    }
    // A cycle of parent ids never reaches a root, so it is never walked;
    // the visited set guards against a node listed under two parents.
    std::unordered_map<std::int64_t, bool> visited;
    std::function<NodeTreeNode::Ptr(const Node&)> build = [&](const Node& node) {
        auto treeNode = NodeTreeNode::make(node, toId, toParentId);
        visited[*node.id] = true;
        if (auto it = childrenByParent.find(*node.id); it != childrenByParent.end())
            for (const auto* child : it->second)
                if (!visited.count(*child->id))
                    treeNode->addChild(build(*child));
        return treeNode;
    };

    std::vector<NodeTreeNode::Ptr> forest;
    for (const auto* root : roots)
        forest.push_back(build(*root));

    // Indexes the same tree nodes that the forest holds, so a lookup by id leads to a node with
    // its children attached.
    std::unordered_map<std::int64_t, NodeTreeNode::Ptr> byIds;
    for (const auto& treeNode : flattenTreeNodes(forest))
        if (auto id = treeNode->value.id)
            byIds.insert_or_assign(*id, treeNode);
    // Both members are replaced only after everything is built, so an error during building leaves
    // the previous trees and index in place.
    structuresTreeNodes = std::move(forest);
    structuresTreeNodesByIds = std::move(byIds);
}

// A keyword whose external id is already present replaces the stored one.
void SourceStructuresAggregate::addKeywords(const std::vector<Keyword>& keywords) {
    for (const auto& keyword : keywords)
        keywordsByExternalId.insert_or_assign(keyword.externalId, keyword);
}

std::vector<Node> SourceStructuresAggregate::nodes(const std::vector<std::string>& forExternalIds) const {
    std::vector<Node> found;
    for (const auto& externalId : forExternalIds)
        if (auto it = nodesByExternalId.find(externalId); it != nodesByExternalId.end())
            found.push_back(it->second);
    return found;
}

// Ids that cannot be resolved are dropped, so the result may be shorter than the input and
// positions do not correspond. A repeated external id is repeated in the result.
std::vector<std::int64_t> SourceStructuresAggregate::nodesIds(const std::vector<std::string>& forExternalIds) const {
    std::vector<std::int64_t> ids;
    for (const auto& externalId : forExternalIds)
        if (auto id = nodeId(externalId))
            ids.push_back(*id);
    return ids;
}

std::optional<std::int64_t> SourceStructuresAggregate::nodeId(const std::string& forExternalId) const {
    return idIn(nodesByExternalId, forExternalId);
}
std::optional<std::int64_t> SourceStructuresAggregate::faceId(const std::string& forExternalId) const {
    return idIn(facesByExternalId, forExternalId);
}
std::optional<std::int64_t> SourceStructuresAggregate::keywordId(const std::string& forExternalId) const {
    return idIn(keywordsByExternalId, forExternalId);
}

void to_json(Platform::JSON&, const SourceStructuresAggregate&) {}

void from_json(const Platform::JSON&, SourceStructuresAggregate&) { throw SourceStructuresAggregate::Errors::notImplemented(); }

// Lists each tree in turn, root first and depth first, in the order of the given roots.
std::vector<NodeTreeNode::Ptr> flattenTreeNodes(const std::vector<NodeTreeNode::Ptr>& roots) {
    std::vector<NodeTreeNode::Ptr> all;
    for (const auto& root : roots)
        appendSubtree(root, all);
    return all;
}

// The keys must match those in from_json below. versionId and representationDates are optional and
// go through encodeIfPresent; the other fields are written in every case.
void to_json(Platform::JSON& j, const StructureOfVersionAggregate& a) {
    j = Platform::JSON::object();
    Platform::encodeIfPresent(j, "versionId", a.versionId);
    j["versionUuid"] = a.versionUuid;
    j["nodes"] = a.nodes;
    j["representationFaces"] = a.representationFaces;
    Platform::encodeIfPresent(j, "representationDates", a.representationDates);
    j["keywords"] = a.keywords;
    j["masterUuid"] = a.masterUuid;
    j["sourceUuid"] = a.sourceUuid;
}

// The fields read with at() are required, and a missing key throws. Fields are filled one after
// another, so after an error the aggregate may be partly overwritten and should not be used.
void from_json(const Platform::JSON& j, StructureOfVersionAggregate& a) {
    a.versionId = Platform::decodeIfPresent<std::int64_t>(j, "versionId");
    j.at("versionUuid").get_to(a.versionUuid);
    j.at("nodes").get_to(a.nodes);
    j.at("representationFaces").get_to(a.representationFaces);
    a.representationDates = Platform::decodeIfPresent<Persistence::RepresentationDates>(j, "representationDates");
    j.at("keywords").get_to(a.keywords);
    j.at("masterUuid").get_to(a.masterUuid);
    j.at("sourceUuid").get_to(a.sourceUuid);
}

} // namespace SourceIngestion
