#pragma once

// The structures of one source during one ingestion: its nodes, faces and
// keywords by catalog external id, and the node forest built once the nodes
// have their database ids. A value, changed only by its holder (the
// processing cache serialises access).

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Persistence/Models/App/Faces/Face.h"
#include "Persistence/Models/App/Faces/Keyword.h"
#include "Persistence/Models/App/Node/Node.h"
#include "Persistence/Models/App/Representation/RepresentationDates.h"
#include "Persistence/Models/App/Representation/RepresentationLinks.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/QuilloError.h"
#include "Shared/Utils/TreeNode.h"

namespace SourceIngestion {

using NodeTreeNode = Shared::TreeNode<Persistence::Node, std::int64_t>;

class SourceStructuresAggregate {
public:
    class Errors : public Platform::QuilloError {
    public:
        enum class Code { notImplemented };
        static Errors notImplemented() { return Errors(); }
        Code code() const { return Code::notImplemented; }

    private:
        Errors() : QuilloError("notImplemented") {}
    };

    SourceStructuresAggregate() = default;
    // A repeated external id keeps the last record of its list.
    SourceStructuresAggregate(const std::vector<Persistence::Node>& nodes, const std::vector<Persistence::Face>& faces,
                              const std::vector<Persistence::Keyword>& keywords, std::string sourceUuid);

    std::unordered_map<std::string, Persistence::Node> nodesByExternalId;
    std::unordered_map<std::string, Persistence::Face> facesByExternalId;
    std::unordered_map<std::string, Persistence::Keyword> keywordsByExternalId;
    std::string sourceUuid;
    std::unordered_map<std::int64_t, NodeTreeNode::Ptr> structuresTreeNodesByIds;
    std::vector<NodeTreeNode::Ptr> structuresTreeNodes;

    const std::string& id() const { return sourceUuid; }

    std::vector<Persistence::Node> allNodes() const;
    std::vector<Persistence::Face> allFaces() const;
    std::vector<Persistence::Keyword> allKeywords() const;

    // Parent ids come from the map only, never from ids the nodes carry.
    void updateNodesIds(const std::unordered_map<std::string, std::int64_t>& idsByExternalIds);
    // Only nodes with an id whose parent chain reaches a root are in a tree.
    void buildNodesTrees();
    void addKeywords(const std::vector<Persistence::Keyword>& keywords);

    std::vector<Persistence::Node> nodes(const std::vector<std::string>& forExternalIds) const;
    std::vector<std::int64_t> nodesIds(const std::vector<std::string>& forExternalIds) const;
    std::optional<std::int64_t> nodeId(const std::string& forExternalId) const;
    std::optional<std::int64_t> faceId(const std::string& forExternalId) const;
    std::optional<std::int64_t> keywordId(const std::string& forExternalId) const;

    // Same source, whatever the content.
    friend bool operator==(const SourceStructuresAggregate& a, const SourceStructuresAggregate& b) {
        return a.sourceUuid == b.sourceUuid;
    }
};

// Encodes nothing; decoding always throws Errors::notImplemented.
void to_json(Platform::JSON& j, const SourceStructuresAggregate& aggregate);
void from_json(const Platform::JSON& j, SourceStructuresAggregate& aggregate);

// Every tree node: each root followed by its subtree, depth first.
std::vector<NodeTreeNode::Ptr> flattenTreeNodes(const std::vector<NodeTreeNode::Ptr>& roots);

// The structural links of one version.
struct StructureOfVersionAggregate {
    std::optional<std::int64_t> versionId;
    std::string versionUuid;
    std::vector<Persistence::Node> nodes;
    std::vector<Persistence::RepresentationFace> representationFaces;
    std::optional<Persistence::RepresentationDates> representationDates;
    std::vector<Persistence::Keyword> keywords;
    std::string masterUuid;
    std::string sourceUuid;

    const std::string& id() const { return versionUuid; }

    void addNodes(const std::vector<Persistence::Node>& more) { nodes.insert(nodes.end(), more.begin(), more.end()); }
    void addKeywords(const std::vector<Persistence::Keyword>& more) {
        keywords.insert(keywords.end(), more.begin(), more.end());
    }
    void addRepresentationFaces(const std::vector<Persistence::RepresentationFace>& more) {
        representationFaces.insert(representationFaces.end(), more.begin(), more.end());
    }

    friend bool operator==(const StructureOfVersionAggregate& a, const StructureOfVersionAggregate& b) {
        return a.versionUuid == b.versionUuid;
    }
};

void to_json(Platform::JSON& j, const StructureOfVersionAggregate& aggregate);
// Optional keys may be missing; every other key is required.
void from_json(const Platform::JSON& j, StructureOfVersionAggregate& aggregate);

} // namespace SourceIngestion
