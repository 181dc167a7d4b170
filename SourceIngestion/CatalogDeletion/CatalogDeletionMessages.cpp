/*
 * Converts the deletion messages and the per-source aggregate to and from JSON. Writing builds an
 * object with fixed keys; reading passes the value through F::object, then takes each field
 * through the other MessageFields helpers. The session uuid is not written: it is one constant, so
 * the readers of session messages set it again. Each key must be spelled the same in a type's
 * writer and reader, or its own output no longer reads back.
 */
#include "SourceIngestion/CatalogDeletion/CatalogDeletionMessages.h"

#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Persistence::Source;
using Platform::JSON;

ApplyVersionsDeletionCommand::ApplyVersionsDeletionCommand(std::vector<std::string> versionsUuiIds,
                                                           std::optional<std::string> uuid)
    : versionsUuiIds(std::move(versionsUuiIds)) {
    // The parameter hides the member of the same name, so this-> is needed to reach the uuid that
    // is set.
    this->uuid = uuid ? std::move(*uuid) : F::freshUuid();
    sessionUuid = catalogDeletionSessionUuid;
}

void to_json(JSON& j, const ApplyVersionsDeletionCommand& c) {
    j = JSON{{"uuid", c.uuid}, {"versionsUuiIds", c.versionsUuiIds}};
}

void from_json(const JSON& j, ApplyVersionsDeletionCommand& c) {
    F::object(j, "ApplyVersionsDeletionCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.versionsUuiIds = F::requiredStrings(j, "versionsUuiIds");
    // Not among the keys, so a decoded command would otherwise rely on what its object held
    // before.
    c.sessionUuid = catalogDeletionSessionUuid;
}

void to_json(JSON& j, const CatalogVersionsDeletedSuccessEvent& e) {
    // Starts as an object so that an empty map is written as {}; a default JSON value would be
    // null.
    JSON map = JSON::object();
    for (const auto& [source, masters] : e.mastersUuidsBysourceUuid)
        map[source] = masters;
    j = JSON{{"mastersUuidsBysourceUuid", std::move(map)},
             {"failedVersionsCount", e.failedVersionsCount},
             {"failedSourcesNames", e.failedSourcesNames}};
}

void from_json(const JSON& j, CatalogVersionsDeletedSuccessEvent& e) {
    F::object(j, "CatalogVersionsDeletedSuccessEvent");
    const auto& map = F::required(j, "mastersUuidsBysourceUuid");
    F::object(map, "mastersUuidsBysourceUuid");
    // Drops entries the target already held, so the result holds only what was read.
    e.mastersUuidsBysourceUuid.clear();
    // The source uuid is also passed as the field name for its list of masters.
    for (auto it = map.begin(); it != map.end(); ++it)
        e.mastersUuidsBysourceUuid[it.key()] = F::strings(it.value(), it.key().c_str());
    e.failedVersionsCount = F::requiredInt64(j, "failedVersionsCount");
    e.failedSourcesNames = F::requiredStrings(j, "failedSourcesNames");
    e.sessionUuid = catalogDeletionSessionUuid;
}

void to_json(JSON& j, const CatalogVersionsDeletedFailedEvent& e) { j = JSON{{"error", e.error}}; }

void from_json(const JSON& j, CatalogVersionsDeletedFailedEvent& e) {
    F::object(j, "CatalogVersionsDeletedFailedEvent");
    e.error = F::requiredString(j, "error");
    e.sessionUuid = catalogDeletionSessionUuid;
}

void to_json(JSON& j, const PropagateCatalogDeletionCommand& c) {
    j = JSON{{"catalogUrl", c.catalogUrl},
             {"sourceUuid", c.sourceUuid},
             {"mastersExternalIds", c.mastersExternalIds},
             {"versionsExternalIds", c.versionsExternalIds},
             {"deleteMasterFile", c.deleteMasterFile}};
}

void from_json(const JSON& j, PropagateCatalogDeletionCommand& c) {
    F::object(j, "PropagateCatalogDeletionCommand");
    // Written as a plain string but read through requiredURL, unlike the other string fields.
    c.catalogUrl = F::requiredURL(j, "catalogUrl");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    c.mastersExternalIds = F::requiredStrings(j, "mastersExternalIds");
    c.versionsExternalIds = F::requiredStrings(j, "versionsExternalIds");
    c.deleteMasterFile = F::requiredBool(j, "deleteMasterFile");
}

void to_json(JSON& j, const CatalogDeletionPropagatedSuccessEvent& e) {
    j = JSON{{"catalogUrl", e.catalogUrl},
             {"sourceUuid", e.sourceUuid},
             {"numberOfDeletedVersion", e.numberOfDeletedVersion},
             {"numberOfFailure", e.numberOfFailure}};
}

void from_json(const JSON& j, CatalogDeletionPropagatedSuccessEvent& e) {
    F::object(j, "CatalogDeletionPropagatedSuccessEvent");
    e.catalogUrl = F::requiredURL(j, "catalogUrl");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.numberOfDeletedVersion = F::requiredInt64(j, "numberOfDeletedVersion");
    e.numberOfFailure = F::requiredInt64(j, "numberOfFailure");
}

// Writes the error next to the catalog and source, so a stored failure still says which catalog it
// belongs to.
void to_json(JSON& j, const CatalogDeletionPropagatedFailedEvent& e) {
    j = JSON{{"catalogUrl", e.catalogUrl}, {"sourceUuid", e.sourceUuid}, {"error", e.error}};
}

void from_json(const JSON& j, CatalogDeletionPropagatedFailedEvent& e) {
    F::object(j, "CatalogDeletionPropagatedFailedEvent");
    e.catalogUrl = F::requiredURL(j, "catalogUrl");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.error = F::requiredString(j, "error");
}

void to_json(JSON& j, const SourceDeletionAggregate& a) {
    j = JSON{{"source", a.source},
             {"versionsUuids", a.versionsUuids},
             {"versionsExternalIds", a.versionsExternalIds},
             {"mastersExternalIds", a.mastersExternalIds},
             {"mastersUuids", a.mastersUuids}};
}

void from_json(const JSON& j, SourceDeletionAggregate& a) {
    F::object(j, "SourceDeletionAggregate");
    // The whole Source is nested under this key and decoded by its own conversion.
    a.source = F::requiredValue<Source>(j, "source");
    a.versionsUuids = F::requiredStrings(j, "versionsUuids");
    a.versionsExternalIds = F::requiredStrings(j, "versionsExternalIds");
    a.mastersExternalIds = F::requiredStrings(j, "mastersExternalIds");
    a.mastersUuids = F::requiredStrings(j, "mastersUuids");
}

bool operator==(const SourceDeletionAggregate& a, const SourceDeletionAggregate& b) {
    // Compares what to_json writes, so a field added to the struct counts only once it is written
    // there. List order matters: ["a","b"] and ["b","a"] differ.
    return JSON(a) == JSON(b);
}

} // namespace SourceIngestion
