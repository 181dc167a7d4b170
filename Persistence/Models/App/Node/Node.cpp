#include "Persistence/Models/App/Node/Node.h"

#include "Persistence/Models/CaseBitmask.h"

namespace Persistence {

std::optional<Node::NodeType> Node::nodeTypeFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 6)
        return std::nullopt;
    return static_cast<NodeType>(raw);
}

Node Node::fromEntity(const Organizable& entity, std::optional<std::int64_t> sourceId) {
    Node n;
    n.sourceId = sourceId;
    n.externalId = entity.externalId;
    n.parentExternalId = entity.parentExternalId;
    n.orderNumber = entity.orderNumber;
    n.name = joiningLines(entity.name, ", ");
    if (entity.isEvent)
        n.type = NodeType::event;
    else if (entity.isVideoAppBin)
        n.type = NodeType::videoAppBin;
    else if (entity.isAlbum)
        n.type = NodeType::album;
    else if (entity.isProject)
        n.type = NodeType::project;
    else if (entity.isOrganizationFolder)
        n.type = NodeType::folder;
    else
        n.type = NodeType::unknown;
    return n;
}

const std::array<const char*, 7>& Node::Columns::all() {
    static const std::array<const char*, 7> columns{id, externalId, name, type, sourceId, parentId, parentExternalId};
    return columns;
}

std::optional<std::string> Node::Columns::named(std::string_view name) {
    for (const char* c : all())
        if (name == c)
            return std::string(c);
    return std::nullopt;
}

#define QUILLO_ASSOCIATION(name, ...)                                                                        \
    const Association& Node::Associations::name() {                                                          \
        static const Association association = __VA_ARGS__;                                                 \
        return association;                                                                                  \
    }

QUILLO_ASSOCIATION(source, Association::belongsTo("source", "source", "sourceId"))
QUILLO_ASSOCIATION(parent, Association::belongsTo("node", "node", "parentId"))
QUILLO_ASSOCIATION(children, Association::hasMany("nodes", "node", "parentId"))
QUILLO_ASSOCIATION(volume, Association::through("volume", source(), Association::belongsTo("volume", "volume", "volumeId")))
QUILLO_ASSOCIATION(representationNodes, Association::hasMany("representationNodes", "representationNode", "nodeId"))
QUILLO_ASSOCIATION(representations,
                   Association::through("representations", representationNodes(),
                                        Association::belongsTo("representation", "representation", "representationId")))

#undef QUILLO_ASSOCIATION

void to_json(Platform::JSON& j, const Node& n) {
    j = Platform::JSON::object();
    Platform::encodeIfPresent(j, "id", n.id);
    j["externalId"] = n.externalId;
    Platform::encodeIfPresent(j, "parentExternalId", n.parentExternalId);
    j["name"] = n.name;
    j["type"] = static_cast<std::int64_t>(n.type);
    Platform::encodeIfPresent(j, "orderNumber", n.orderNumber);
    Platform::encodeIfPresent(j, "sourceId", n.sourceId);
    Platform::encodeIfPresent(j, "parentId", n.parentId);
}

void from_json(const Platform::JSON& j, Node& n) {
    Node d;
    d.id = Platform::decodeIfPresent<std::int64_t>(j, "id");
    d.externalId = j.at("externalId").get<std::string>();
    d.parentExternalId = Platform::decodeIfPresent<std::string>(j, "parentExternalId");
    d.name = j.at("name").get<std::string>();
    auto type = Node::nodeTypeFromRaw(j.at("type").get<std::int64_t>());
    if (!type)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted, "unknown node type");
    d.type = *type;
    d.orderNumber = Platform::decodeIfPresent<std::int64_t>(j, "orderNumber");
    d.sourceId = Platform::decodeIfPresent<std::int64_t>(j, "sourceId");
    d.parentId = Platform::decodeIfPresent<std::int64_t>(j, "parentId");
    n = std::move(d);
}

} // namespace Persistence
