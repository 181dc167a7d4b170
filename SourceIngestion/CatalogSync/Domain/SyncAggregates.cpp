/*
 * Converts the aggregates and small records used by catalog sync to and from JSON. Records with
 * fixed fields are written as one brace list; those with optional fields start from an empty
 * object and add keys one by one. The records nest: NodeSyncAggregate holds RepresentationUuids,
 * and the sync events embed NodeUuids, DeletedMaster, MovedMaster and DeletedRepresentations, so a
 * key changed here changes those events' JSON too.
 */
#include "SourceIngestion/CatalogSync/Domain/SyncAggregates.h"

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::DecodingError;
using Platform::JSON;

void to_json(JSON& j, const CatalogSyncAggregate& a) {
    j = JSON::object();
    j["source"] = a.source;
    if (a.fingerprint) {
        // The fingerprint supplies JSON text, which is parsed so that it is stored as a nested
        // value and not as a quoted string. With no fingerprint, or no text from it, the key is
        // left out and reads back as a null pointer.
        if (auto text = a.fingerprint->asJSON(false))
            j["fingerprint"] = JSON::parse(*text);
    }
    j["startDate"] = a.startDate;
}

void from_json(const JSON& j, CatalogSyncAggregate& a) {
    F::object(j, "CatalogSyncAggregate");
    a.source = F::requiredValue<Persistence::Source>(j, "source");
    // Cleared first, since the target may already hold a fingerprint and nothing below assigns one
    // when the key is absent.
    a.fingerprint.reset();
    if (auto* fingerprint = F::optional(j, "fingerprint")) {
        try {
            // fromJSON takes text, so the nested value is dumped again. The result is shared as
            // const, so copies of the aggregate can point to one fingerprint.
            a.fingerprint = std::make_shared<const CatalogKit::CatalogQuickFingerprint>(
                CatalogKit::CatalogQuickFingerprint::fromJSON(fingerprint->dump()));
        } catch (const std::exception& e) {
            // Reports a bad fingerprint as a DecodingError that names the field: the message "bad
            // value" becomes "fingerprint: bad value".
            throw DecodingError(DecodingError::Code::dataCorrupted, std::string("fingerprint: ") + e.what());
        }
    }
    a.startDate =
        Platform::dateWithTimeIntervalSinceReferenceDate(F::number(F::required(j, "startDate"), "startDate"));
}

void to_json(JSON& j, const FinderMasterFileAggregate& a) {
    j = JSON{{"id", a.id},
             {"uuid", a.uuid},
             {"externalId", a.externalId},
             {"nodeUuid", a.nodeUuid},
             {"parentNodeUuid", a.parentNodeUuid},
             {"fsFolderId", a.fsFolderId}};
}

void from_json(const JSON& j, FinderMasterFileAggregate& a) {
    F::object(j, "FinderMasterFileAggregate");
    a.id = F::requiredInt64(j, "id");
    a.uuid = F::requiredString(j, "uuid");
    a.externalId = F::requiredString(j, "externalId");
    a.nodeUuid = F::requiredString(j, "nodeUuid");
    a.parentNodeUuid = F::requiredString(j, "parentNodeUuid");
    a.fsFolderId = F::requiredInt64(j, "fsFolderId");
}

void to_json(JSON& j, const RepresentationUuids& r) {
    j = JSON{{"id", r.id}, {"uuid", r.uuid}, {"externalUuid", r.externalUuid}};
}

void from_json(const JSON& j, RepresentationUuids& r) {
    F::object(j, "RepresentationUuids");
    r.id = F::requiredInt64(j, "id");
    r.uuid = F::requiredString(j, "uuid");
    r.externalUuid = F::requiredString(j, "externalUuid");
}

void to_json(JSON& j, const NodeUuids& n) {
    j = JSON{{"id", n.id}, {"externalUuid", n.externalUuid}};
}

void from_json(const JSON& j, NodeUuids& n) {
    F::object(j, "NodeUuids");
    n.id = F::requiredInt64(j, "id");
    n.externalUuid = F::requiredString(j, "externalUuid");
}

void to_json(JSON& j, const NodeSyncAggregate& a) {
    j = JSON{
        {"node", a.node}, {"representationsUuids", a.representationsUuids}, {"sourceUuid", a.sourceUuid}};
}

void from_json(const JSON& j, NodeSyncAggregate& a) {
    F::object(j, "NodeSyncAggregate");
    a.node = F::requiredValue<Persistence::Node>(j, "node");
    a.representationsUuids = F::requiredList<RepresentationUuids>(j, "representationsUuids");
    a.sourceUuid = F::requiredString(j, "sourceUuid");
}

void to_json(JSON& j, const DeletedMaster& d) {
    j = JSON::object();
    j["masterId"] = d.masterId;
    j["masterUuid"] = d.masterUuid;
    // Written only when a path is set, which the brace list used for fixed records cannot express.
    F::putIfPresent(j, "masterPath", d.masterPath);
    j["versionsIds"] = d.versionsIds;
    j["versionsUuids"] = d.versionsUuids;
}

void from_json(const JSON& j, DeletedMaster& d) {
    F::object(j, "DeletedMaster");
    d.masterId = F::requiredInt64(j, "masterId");
    d.masterUuid = F::requiredString(j, "masterUuid");
    d.masterPath = F::optionalString(j, "masterPath");
    d.versionsIds = F::requiredInt64s(j, "versionsIds");
    d.versionsUuids = F::requiredStrings(j, "versionsUuids");
}

void to_json(JSON& j, const DeletedRepresentations& d) {
    j = JSON{{"sourceUuid", d.sourceUuid},
             {"representationsIds", d.representationsIds},
             {"representationsUuids", d.representationsUuids}};
}

void from_json(const JSON& j, DeletedRepresentations& d) {
    F::object(j, "DeletedRepresentations");
    d.sourceUuid = F::requiredString(j, "sourceUuid");
    d.representationsIds = F::requiredInt64s(j, "representationsIds");
    d.representationsUuids = F::requiredStrings(j, "representationsUuids");
}

void to_json(JSON& j, const MovedMaster& m) {
    // With none of the three fields set, this still makes j an empty object, {}, which decodes to
    // a record with nothing set; without it j would keep whatever it held before.
    j = JSON::object();
    F::putIfPresent(j, "masterId", m.masterId);
    F::putIfPresent(j, "fullMasterPath", m.fullMasterPath);
    F::putIfPresent(j, "fsFolderId", m.fsFolderId);
}

void from_json(const JSON& j, MovedMaster& m) {
    F::object(j, "MovedMaster");
    m.masterId = F::optionalInt64(j, "masterId");
    m.fullMasterPath = F::optionalString(j, "fullMasterPath");
    m.fsFolderId = F::optionalInt64(j, "fsFolderId");
}

} // namespace SourceIngestion
