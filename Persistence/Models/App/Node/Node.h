#pragma once

// One item of a source's folder tree (table "node"): a folder, album,
// project, event or video-application bin of a catalog, or the catalog
// itself as the root.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Persistence/Models/App/Metadata/CatalogEnums.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

struct Node {
    enum class NodeType { catalog = 0, folder = 1, project = 2, album = 3, unknown = 4, event = 5, videoAppBin = 6 };
    static std::optional<NodeType> nodeTypeFromRaw(std::int64_t raw);

    // A catalog item that can appear in a folder tree, with the kinds it is.
    struct Organizable {
        std::string externalId;
        std::optional<std::string> parentExternalId;
        std::string name;
        std::optional<std::int64_t> orderNumber;
        bool isEvent = false;
        bool isVideoAppBin = false;
        bool isAlbum = false;
        bool isProject = false;
        bool isOrganizationFolder = false;
    };

    std::optional<std::int64_t> id;
    std::string externalId;
    std::optional<std::string> parentExternalId;
    std::string name;
    NodeType type = NodeType::unknown;
    std::optional<std::int64_t> orderNumber;
    std::optional<std::int64_t> sourceId;
    std::optional<std::int64_t> parentId;

    // An unsaved node of an item: no id, no parent id; the tree is described
    // by the external parent id.
    static Node fromEntity(const Organizable& entity, std::optional<std::int64_t> sourceId);

    static constexpr const char* databaseTableName = "node";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* externalId = "externalId";
        static constexpr const char* name = "name";
        static constexpr const char* type = "type";
        static constexpr const char* sourceId = "sourceId";
        static constexpr const char* parentId = "parentId";
        static constexpr const char* parentExternalId = "parentExternalId";
        static const std::array<const char*, 7>& all();
        static std::optional<std::string> named(std::string_view name);
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using N = Node;
        return std::tuple{column("id", &N::id),
                          column("externalId", &N::externalId),
                          column("parentExternalId", &N::parentExternalId),
                          column("name", &N::name),
                          column("type", &N::type),
                          column("orderNumber", &N::orderNumber),
                          column("sourceId", &N::sourceId),
                          column("parentId", &N::parentId)};
    }

    struct Associations {
        static const Association& source();
        static const Association& parent();
        static const Association& children();
        static const Association& volume();
        static const Association& representationNodes();
        static const Association& representations();
    };

    friend bool operator==(const Node& a, const Node& b) { return a.id == b.id && a.externalId == b.externalId; }
    const std::string& entityExternalId() const { return externalId; }
};

void to_json(Platform::JSON& j, const Node& n);
void from_json(const Platform::JSON& j, Node& n);

} // namespace Persistence

namespace CorePersistence {
template <>
struct DatabaseValueConvertible<Persistence::Node::NodeType>
    : CheckedIntegerEnumConvertible<Persistence::Node::NodeType, Persistence::Node::nodeTypeFromRaw> {};
} // namespace CorePersistence

template <> struct std::hash<Persistence::Node> {
    std::size_t operator()(const Persistence::Node& n) const noexcept {
        return std::hash<std::string>()(n.externalId) ^ (std::hash<std::int64_t>()(n.id.value_or(-1)) << 1);
    }
};
