/*
 * Turns the scheduling and failure events, and the per-master error record, into JSON objects and
 * back, and builds the two events that carry their own uuid. Each to_json is paired with a
 * from_json that uses the same keys, so a key renamed on one side must be renamed on the other.
 * Reading hands the value to F::object first and then assigns field by field into an existing
 * object, so if a later read throws, the earlier fields have already changed. The type name is not
 * written into the JSON, so the reader must already know which type to ask for.
 */
#include "SourceIngestion/CatalogProcessing/Domain/CatalogSchedulingEvents.h"

#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

void to_json(JSON& j, const SomeCatalogMastersReadEvent& e) {
    j = JSON::object();
    j["sourceUuid"] = e.sourceUuid;
    j["catalogUrl"] = e.catalogUrl;
    j["masterExternalId"] = e.masterExternalId;
    // masterPath is optional, so the object is filled key by key and this one goes through
    // putIfPresent; the reader matches it with optionalString rather than requiredString.
    F::putIfPresent(j, "masterPath", e.masterPath);
}
void from_json(const JSON& j, SomeCatalogMastersReadEvent& e) {
    F::object(j, "SomeCatalogMastersReadEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.catalogUrl = F::requiredURL(j, "catalogUrl");
    e.masterExternalId = F::requiredString(j, "masterExternalId");
    e.masterPath = F::optionalString(j, "masterPath");
}

void to_json(JSON& j, const AllCatalogMastersReadEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid},
             {"catalogUrl", e.catalogUrl},
             {"readMastersCount", e.readMastersCount},
             {"sessionUuid", e.sessionUuid}};
}
void from_json(const JSON& j, AllCatalogMastersReadEvent& e) {
    F::object(j, "AllCatalogMastersReadEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.catalogUrl = F::requiredURL(j, "catalogUrl");
    e.readMastersCount = F::requiredInt64(j, "readMastersCount");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
}

void to_json(JSON& j, const CatalogListOfMasterScheduledSucceededEvent& e) {
    // The uuids are held in a std::set, so adding "b", "a", "b" leaves "a" and "b": duplicates and
    // insertion order are gone before the array is written.
    j = JSON{{"source", e.source},
             {"scheduledMastersUuids", F::stringArray(e.scheduledMastersUuids)},
             {"sessionUuid", e.sessionUuid}};
}
void from_json(const JSON& j, CatalogListOfMasterScheduledSucceededEvent& e) {
    F::object(j, "CatalogListOfMasterScheduledSucceededEvent");
    e.source = F::requiredValue<Persistence::Source>(j, "source");
    e.scheduledMastersUuids = F::requiredStringSet(j, "scheduledMastersUuids");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
}

void to_json(JSON& j, const CatalogListOfMasterScheduledFailedEvent& e) {
    // No sessionUuid is written, because this event has no session base, unlike its succeeded
    // counterpart.
    j = JSON{{"source", e.source}, {"error", e.error}};
}
void from_json(const JSON& j, CatalogListOfMasterScheduledFailedEvent& e) {
    F::object(j, "CatalogListOfMasterScheduledFailedEvent");
    e.source = F::requiredValue<Persistence::Source>(j, "source");
    e.error = F::requiredString(j, "error");
}

CatalogSchedulingSucceededEvent::CatalogSchedulingSucceededEvent(Persistence::Source source,
                                                                 std::int64_t scheduledMastersCount,
                                                                 std::string sessionUuid,
                                                                 std::optional<std::string> uuid)
    : source(std::move(source)), scheduledMastersCount(scheduledMastersCount) {
    this->sessionUuid = std::move(sessionUuid);
    // The test is on presence, not content: a given uuid is kept, and a fresh one is drawn just
    // when none is passed. The parameter hides the inherited member of the same name, hence
    // this->.
    this->uuid = uuid ? std::move(*uuid) : F::freshUuid();
}

void to_json(JSON& j, const CatalogSchedulingSucceededEvent& e) {
    j = JSON{{"uuid", e.uuid},
             {"source", e.source},
             {"scheduledMastersCount", e.scheduledMastersCount},
             {"sessionUuid", e.sessionUuid}};
}
void from_json(const JSON& j, CatalogSchedulingSucceededEvent& e) {
    F::object(j, "CatalogSchedulingSucceededEvent");
    // The stored uuid replaces whatever e held, so an event keeps its identity through a write and
    // a read.
    e.uuid = F::requiredString(j, "uuid");
    e.source = F::requiredValue<Persistence::Source>(j, "source");
    e.scheduledMastersCount = F::requiredInt64(j, "scheduledMastersCount");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
}

CatalogProcessingFailedEvent::CatalogProcessingFailedEvent(std::string sessionUuid, Persistence::Source source,
                                                           std::string error)
    : source(std::move(source)) {
    // The constructor has no uuid parameter, so two failures built from equal arguments are still
    // separate events; from_json is the way to restore an old uuid.
    this->uuid = F::freshUuid();
    this->sessionUuid = std::move(sessionUuid);
    this->error = std::move(error);
}

void to_json(JSON& j, const CatalogProcessingFailedEvent& e) {
    j = JSON{{"uuid", e.uuid}, {"sessionUuid", e.sessionUuid}, {"source", e.source}, {"error", e.error}};
}
void from_json(const JSON& j, CatalogProcessingFailedEvent& e) {
    F::object(j, "CatalogProcessingFailedEvent");
    e.uuid = F::requiredString(j, "uuid");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
    e.source = F::requiredValue<Persistence::Source>(j, "source");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const MasterError& e) {
    j = JSON::object();
    j["catalogMasterId"] = e.catalogMasterId;
    F::putIfPresent(j, "masterUuid", e.masterUuid);
    j["error"] = e.error;
}
void from_json(const JSON& j, MasterError& e) {
    F::object(j, "MasterError");
    e.catalogMasterId = F::requiredString(j, "catalogMasterId");
    e.masterUuid = F::optionalString(j, "masterUuid");
    e.error = F::requiredString(j, "error");
}

} // namespace SourceIngestion
