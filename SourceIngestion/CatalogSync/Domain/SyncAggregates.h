#pragma once

// The values that the sync services, handlers and sagas hand each other and
// that several stored events carry. The three aggregates compare by identity.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Persistence/Models/App/Node/Node.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"

namespace CatalogKit {
class CatalogQuickFingerprint;
}

namespace SourceIngestion {

// The reference point of one on-demand sync; equal when the sources' uuids are.
struct CatalogSyncAggregate {
    Persistence::Source source;
    // Shared: copies of an aggregate share one fingerprint.
    std::shared_ptr<const CatalogKit::CatalogQuickFingerprint> fingerprint;
    Platform::Date startDate{};

    friend bool operator==(const CatalogSyncAggregate& a, const CatalogSyncAggregate& b) {
        return a.source.internalUuid() == b.source.internalUuid();
    }
};
void to_json(Platform::JSON& j, const CatalogSyncAggregate& a);
void from_json(const Platform::JSON& j, CatalogSyncAggregate& a);

// One master of a folder source with the file record it came from; equal by uuid.
struct FinderMasterFileAggregate {
    std::int64_t id = 0;
    std::string uuid;
    std::string externalId;
    std::string nodeUuid;
    std::string parentNodeUuid;
    std::int64_t fsFolderId = 0;

    friend bool operator==(const FinderMasterFileAggregate& a, const FinderMasterFileAggregate& b) {
        return a.uuid == b.uuid;
    }
};
void to_json(Platform::JSON& j, const FinderMasterFileAggregate& a);
void from_json(const Platform::JSON& j, FinderMasterFileAggregate& a);

struct RepresentationUuids {
    std::int64_t id = 0;
    std::string uuid;
    std::string externalUuid;
    friend bool operator==(const RepresentationUuids&, const RepresentationUuids&) = default;
};
void to_json(Platform::JSON& j, const RepresentationUuids& r);
void from_json(const Platform::JSON& j, RepresentationUuids& r);

struct NodeUuids {
    std::int64_t id = 0;
    std::string externalUuid;
    friend bool operator==(const NodeUuids&, const NodeUuids&) = default;
};
void to_json(Platform::JSON& j, const NodeUuids& n);
void from_json(const Platform::JSON& j, NodeUuids& n);

// A stored node with the representations filed under it; equal by the node's
// database id (two nodes without one are equal).
struct NodeSyncAggregate {
    Persistence::Node node;
    std::vector<RepresentationUuids> representationsUuids;
    std::string sourceUuid;

    friend bool operator==(const NodeSyncAggregate& a, const NodeSyncAggregate& b) {
        return a.node.id == b.node.id;
    }
};
void to_json(Platform::JSON& j, const NodeSyncAggregate& a);
void from_json(const Platform::JSON& j, NodeSyncAggregate& a);

struct DeletedMaster {
    std::int64_t masterId = 0;
    std::string masterUuid;
    std::optional<std::string> masterPath;
    std::vector<std::int64_t> versionsIds;
    std::vector<std::string> versionsUuids;
    friend bool operator==(const DeletedMaster&, const DeletedMaster&) = default;
};
void to_json(Platform::JSON& j, const DeletedMaster& d);
void from_json(const Platform::JSON& j, DeletedMaster& d);

struct DeletedRepresentations {
    std::string sourceUuid;
    std::vector<std::int64_t> representationsIds;
    std::vector<std::string> representationsUuids;
    friend bool operator==(const DeletedRepresentations&, const DeletedRepresentations&) = default;
};
void to_json(Platform::JSON& j, const DeletedRepresentations& d);
void from_json(const Platform::JSON& j, DeletedRepresentations& d);

struct MovedMaster {
    std::optional<std::int64_t> masterId;
    std::optional<std::string> fullMasterPath;
    std::optional<std::int64_t> fsFolderId;
    friend bool operator==(const MovedMaster&, const MovedMaster&) = default;
};
void to_json(Platform::JSON& j, const MovedMaster& m);
void from_json(const Platform::JSON& j, MovedMaster& m);

} // namespace SourceIngestion
