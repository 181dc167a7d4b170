/*
 * Converts the catalog sync outcomes to and from JSON, with one to_json and from_json pair per
 * event struct. Writing builds an object whose keys are the struct's field names; reading first
 * passes the value to F::object with the event's name, then fetches the fields through the
 * required helper that suits each type. The two halves of a pair share nothing but the key
 * strings, so a key must be changed in both, and a changed key no longer matches JSON already
 * stored. No type name is written into the JSON, so the caller must already know which event it is
 * decoding.
 */
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncEvents.h"

#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

// The set goes through stringArray to become a JSON array. A set built from b, a, b holds just a
// and b, so a repeated master is written once.
void to_json(JSON& j, const CatalogSyncScheduledSucceesEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid},
             {"scheduledMastersUuids", F::stringArray(e.scheduledMastersUuids)}};
}

// Fields are assigned one by one into an object the caller owns. If a later read throws, the
// earlier fields have already been overwritten, so discard the target after a failure.
void from_json(const JSON& j, CatalogSyncScheduledSucceesEvent& e) {
    F::object(j, "CatalogSyncScheduledSucceesEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.scheduledMastersUuids = F::requiredStringSet(j, "scheduledMastersUuids");
}

// The error text is inherited by this event rather than declared in it, yet it is written as a
// plain key beside sourceUuid, in the same layout as the failures that own their error field.
void to_json(JSON& j, const CatalogSyncFailedEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid}, {"error", e.error}};
}

void from_json(const JSON& j, CatalogSyncFailedEvent& e) {
    F::object(j, "CatalogSyncFailedEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const CatalogChangesAppliedSuccessEvent& e) {
    j = JSON{{"source", e.source},
             {"addedFolders", e.addedFolders},
             {"movedFolders", e.movedFolders},
             {"deletedFoldersId", e.deletedFoldersId},
             {"movedMasters", e.movedMasters},
             {"deletedMasters", e.deletedMasters},
             {"touchedMasters", e.touchedMasters},
             {"touchedRepresentations", e.touchedRepresentations},
             {"touchedThumbnailRepresentations", e.touchedThumbnailRepresentations}};
}

void from_json(const JSON& j, CatalogChangesAppliedSuccessEvent& e) {
    F::object(j, "CatalogChangesAppliedSuccessEvent");
    // A single nested object is read with requiredValue and a vector of nested objects with
    // requiredList; the type is named explicitly because it picks the from_json overload.
    e.source = F::requiredValue<Persistence::Source>(j, "source");
    e.addedFolders = F::requiredList<FileSystemFolderInfo>(j, "addedFolders");
    e.movedFolders = F::requiredList<FileSystemFolderInfo>(j, "movedFolders");
    e.deletedFoldersId = F::requiredInt64s(j, "deletedFoldersId");
    // A MovedMaster may lack all three of its keys, so an entry of {} decodes to a record with
    // nothing set, while the movedMasters key itself has to be there.
    e.movedMasters = F::requiredList<MovedMaster>(j, "movedMasters");
    e.deletedMasters = F::requiredList<DeletedMaster>(j, "deletedMasters");
    e.touchedMasters = F::requiredStrings(j, "touchedMasters");
    e.touchedRepresentations = F::requiredStrings(j, "touchedRepresentations");
    e.touchedThumbnailRepresentations = F::requiredStrings(j, "touchedThumbnailRepresentations");
}

// Embeds the whole Source where the other failure events identify it by sourceUuid, so a reader
// looking for sourceUuid at the top level will not find it here.
void to_json(JSON& j, const CatalogChangesAppliedFailureEvent& e) {
    j = JSON{{"source", e.source}, {"error", e.error}};
}

void from_json(const JSON& j, CatalogChangesAppliedFailureEvent& e) {
    F::object(j, "CatalogChangesAppliedFailureEvent");
    e.source = F::requiredValue<Persistence::Source>(j, "source");
    e.error = F::requiredString(j, "error");
}

// The key deletedfileSystemFolderIds has a lower-case f after "deleted", as the field does. JSON
// keys are compared exactly, so changing the case on one side alone would make decoding fail.
void to_json(JSON& j, const FileSystemFoldersDeletedSuccessEvent& e) {
    j = JSON{{"sourceId", e.sourceId},
             {"sourceUuid", e.sourceUuid},
             {"deletedfileSystemFolderIds", e.deletedfileSystemFolderIds}};
}

void from_json(const JSON& j, FileSystemFoldersDeletedSuccessEvent& e) {
    F::object(j, "FileSystemFoldersDeletedSuccessEvent");
    e.sourceId = F::requiredInt64(j, "sourceId");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.deletedfileSystemFolderIds = F::requiredInt64s(j, "deletedfileSystemFolderIds");
}

// There is no numeric sourceId here, unlike in the success event. Decoding a failure as a success
// would therefore stop at the missing sourceId.
void to_json(JSON& j, const FileSystemFoldersDeletedFailureEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid},
             {"deletedfileSystemFolderIds", e.deletedfileSystemFolderIds},
             {"error", e.error}};
}

void from_json(const JSON& j, FileSystemFoldersDeletedFailureEvent& e) {
    F::object(j, "FileSystemFoldersDeletedFailureEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.deletedfileSystemFolderIds = F::requiredInt64s(j, "deletedfileSystemFolderIds");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const IncrementalChangeCheckSucceededEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid}, {"needSync", e.needSync}};
}

void from_json(const JSON& j, IncrementalChangeCheckSucceededEvent& e) {
    F::object(j, "IncrementalChangeCheckSucceededEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    // needSync is decoded through NeedSyncResult's own conversion, so its JSON form is not decided
    // here.
    e.needSync = F::requiredValue<CatalogKit::NeedSyncResult>(j, "needSync");
}

// Writes the same two keys as CatalogSyncFailedEvent and VersionFilesRemovedFailureEvent. JSON of
// one also fits the others, so the payload cannot show which step failed.
void to_json(JSON& j, const IncrementalChangeCheckFailedEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid}, {"error", e.error}};
}

void from_json(const JSON& j, IncrementalChangeCheckFailedEvent& e) {
    F::object(j, "IncrementalChangeCheckFailedEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const MastersDeletedSuccessEvent& e) {
    j = JSON{{"sourceId", e.sourceId},
             {"sourceUuid", e.sourceUuid},
             {"mastersExternalIds", F::stringArray(e.mastersExternalIds)},
             {"deletedMasters", e.deletedMasters}};
}

void from_json(const JSON& j, MastersDeletedSuccessEvent& e) {
    F::object(j, "MastersDeletedSuccessEvent");
    e.sourceId = F::requiredInt64(j, "sourceId");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.mastersExternalIds = F::requiredStringSet(j, "mastersExternalIds");
    // Nothing compares this list with mastersExternalIds, so the two may differ in length: three
    // external ids with two deleted masters still decode.
    e.deletedMasters = F::requiredList<DeletedMaster>(j, "deletedMasters");
}

void to_json(JSON& j, const MastersDeletedFailureEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid},
             {"mastersExternalIds", F::stringArray(e.mastersExternalIds)},
             {"error", e.error}};
}

void from_json(const JSON& j, MastersDeletedFailureEvent& e) {
    F::object(j, "MastersDeletedFailureEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.mastersExternalIds = F::requiredStringSet(j, "mastersExternalIds");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const ModifiedNodesSyncedSuccessEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid}, {"nodesExternalIds", F::stringArray(e.nodesExternalIds)}};
}

// Asks for two keys and looks at no others. The JSON of ModifiedNodesSyncedFailureEvent has both,
// so decoding it here would succeed and drop its error.
void from_json(const JSON& j, ModifiedNodesSyncedSuccessEvent& e) {
    F::object(j, "ModifiedNodesSyncedSuccessEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.nodesExternalIds = F::requiredStringSet(j, "nodesExternalIds");
}

void to_json(JSON& j, const ModifiedNodesSyncedFailureEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid},
             {"nodesExternalIds", F::stringArray(e.nodesExternalIds)},
             {"error", e.error}};
}

void from_json(const JSON& j, ModifiedNodesSyncedFailureEvent& e) {
    F::object(j, "ModifiedNodesSyncedFailureEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.nodesExternalIds = F::requiredStringSet(j, "nodesExternalIds");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const ModifiedNodeSyncedSuccessEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid},
             {"nodeUuids", e.nodeUuids},
             {"representationsUuids", e.representationsUuids}};
}

void from_json(const JSON& j, ModifiedNodeSyncedSuccessEvent& e) {
    F::object(j, "ModifiedNodeSyncedSuccessEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    // nodeUuids is one nested object with id and externalUuid, not a list, despite its plural
    // name; hence requiredValue.
    e.nodeUuids = F::requiredValue<NodeUuids>(j, "nodeUuids");
    e.representationsUuids = F::requiredList<RepresentationUuids>(j, "representationsUuids");
}

void to_json(JSON& j, const ModifiedNodeSyncedFailureEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid}, {"nodeExternalId", e.nodeExternalId}, {"error", e.error}};
}

// nodeExternalId is one string here, while ModifiedNodesSyncedFailureEvent carries a set under
// nodesExternalIds, so neither JSON decodes as the other.
void from_json(const JSON& j, ModifiedNodeSyncedFailureEvent& e) {
    F::object(j, "ModifiedNodeSyncedFailureEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.nodeExternalId = F::requiredString(j, "nodeExternalId");
    e.error = F::requiredString(j, "error");
}

// Each set keeps its own order, numbers by value and strings by character, so position does not
// pair an id with its external id: the numbers 9 and 10 are held as 9, 10, but the strings "9" and
// "10" as "10", "9".
void to_json(JSON& j, const NodesDeletedSuccessEvent& e) {
    j = JSON{{"sourceId", e.sourceId},
             {"sourceUuid", e.sourceUuid},
             {"nodesIds", F::int64Array(e.nodesIds)},
             {"nodesExternalIds", F::stringArray(e.nodesExternalIds)}};
}

void from_json(const JSON& j, NodesDeletedSuccessEvent& e) {
    F::object(j, "NodesDeletedSuccessEvent");
    e.sourceId = F::requiredInt64(j, "sourceId");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.nodesIds = F::requiredInt64Set(j, "nodesIds");
    e.nodesExternalIds = F::requiredStringSet(j, "nodesExternalIds");
}

void to_json(JSON& j, const NodesDeletedFailureEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid},
             {"nodesExternalIds", F::stringArray(e.nodesExternalIds)},
             {"error", e.error}};
}

void from_json(const JSON& j, NodesDeletedFailureEvent& e) {
    F::object(j, "NodesDeletedFailureEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.nodesExternalIds = F::requiredStringSet(j, "nodesExternalIds");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const RepresentationsDeletedSuccessEvent& e) {
    j = JSON{{"sourceId", e.sourceId},
             {"sourceUuid", e.sourceUuid},
             {"representationsExternalIds", F::stringArray(e.representationsExternalIds)},
             {"deletedRepresentations", e.deletedRepresentations}};
}

void from_json(const JSON& j, RepresentationsDeletedSuccessEvent& e) {
    F::object(j, "RepresentationsDeletedSuccessEvent");
    e.sourceId = F::requiredInt64(j, "sourceId");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.representationsExternalIds = F::requiredStringSet(j, "representationsExternalIds");
    // deletedRepresentations is a nested object with a sourceUuid of its own, so the JSON holds
    // that key at two levels. The two values are decoded separately and not compared.
    e.deletedRepresentations = F::requiredValue<DeletedRepresentations>(j, "deletedRepresentations");
}

void to_json(JSON& j, const RepresentationsDeletedFailureEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid},
             {"representationsExternalIds", F::stringArray(e.representationsExternalIds)},
             {"error", e.error}};
}

void from_json(const JSON& j, RepresentationsDeletedFailureEvent& e) {
    F::object(j, "RepresentationsDeletedFailureEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.representationsExternalIds = F::requiredStringSet(j, "representationsExternalIds");
    e.error = F::requiredString(j, "error");
}

// The uuids are held in a vector, so repeats are possible here, unlike in the events that use
// sets.
void to_json(JSON& j, const VersionFilesRemovedSuccessEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid}, {"removedRepresentationsUuids", e.removedRepresentationsUuids}};
}

void from_json(const JSON& j, VersionFilesRemovedSuccessEvent& e) {
    F::object(j, "VersionFilesRemovedSuccessEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.removedRepresentationsUuids = F::requiredStrings(j, "removedRepresentationsUuids");
}

void to_json(JSON& j, const VersionFilesRemovedFailureEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid}, {"error", e.error}};
}

void from_json(const JSON& j, VersionFilesRemovedFailureEvent& e) {
    F::object(j, "VersionFilesRemovedFailureEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.error = F::requiredString(j, "error");
}

} // namespace SourceIngestion
