/*
 * Builds the ingestion commands and converts them to and from JSON, each to_json paired with a
 * from_json that reads the same keys. A key or case name changed in one half has to change in the
 * other, and messages already stored still hold the old spelling. The constructors set the
 * inherited uuid and sessionUuid in their bodies, after the command's own members. The command
 * readers fill their target member by member, so one that throws midway leaves it partly filled.
 */
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"

#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

ProcessCatalogCommand::ProcessCatalogCommand(std::string uuid, Persistence::Source source,
                                             std::optional<std::string> initialConfigurationPayloadRaw)
    : source(std::move(source)), initialConfigurationPayloadRaw(std::move(initialConfigurationPayloadRaw)) {
    // An inherited member cannot stand in the initializer list, and this-> is needed because the
    // parameter of the same name hides it.
    this->uuid = std::move(uuid);
    // Each command built here begins a run of its own, while from_json puts back the identifier
    // that was stored.
    sessionUuid = F::freshUuid();
}

void to_json(JSON& j, const ProcessCatalogCommand& c) {
    j = JSON::object();
    j["uuid"] = c.uuid;
    // The inherited session is written under this key alone; there is no separate sessionUuid key
    // as in the other commands.
    j["ingestionUuid"] = c.ingestionUuid();
    j["source"] = c.source;
    F::putIfPresent(j, "initialConfigurationPayloadRaw", c.initialConfigurationPayloadRaw);
}

void from_json(const JSON& j, ProcessCatalogCommand& c) {
    F::object(j, "ProcessCatalogCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.setIngestionUuid(F::requiredString(j, "ingestionUuid"));
    c.source = F::requiredValue<Persistence::Source>(j, "source");
    c.initialConfigurationPayloadRaw = F::optionalString(j, "initialConfigurationPayloadRaw");
}

void to_json(JSON& j, const MetadataOnlyMasters& m) {
    j = JSON::object();
    // The value becomes an object whose single key names the case, and only some carries data. A
    // case added to the enum needs a branch here, since without one j stays an empty object, and
    // also a name in from_json.
    switch (m.kind()) {
    case MetadataOnlyMasters::Case::none:
        j["none"] = JSON::object();
        break;
    case MetadataOnlyMasters::Case::all:
        j["all"] = JSON::object();
        break;
    case MetadataOnlyMasters::Case::some:
        // For the ids 17 and 42 the result is {"some":{"_0":["17","42"]}}; from_json looks for the
        // ids under the same _0 key.
        j["some"] = JSON{{"_0", F::stringArray(m.values())}};
        break;
    }
}

void from_json(const JSON& j, MetadataOnlyMasters& m) {
    // The index is a position in this list, so the order of the names must match the tests below:
    // 0 is none, 1 is all, and anything else is read as some. A name added without its own test
    // would therefore be taken for some.
    auto [index, value] = F::singleCase(j, {"none", "all", "some"});
    if (index == 0)
        m = MetadataOnlyMasters::none();
    else if (index == 1)
        m = MetadataOnlyMasters::all();
    else
        m = MetadataOnlyMasters::some(F::requiredStringSet(*value, "_0"));
}

ScheduleListOfCatalogMastersCommand::ScheduleListOfCatalogMastersCommand(
    Persistence::Source source, std::optional<std::vector<std::string>> mastersExternalIds,
    bool shouldUpdateOnlyChangedMasters, bool isPartialIngestion, std::string ingestionUuid, std::string sessionUuid,
    MetadataOnlyMasters metadataOnly)
    : source(std::move(source)), mastersExternalIds(std::move(mastersExternalIds)),
      shouldUpdateOnlyChangedMasters(shouldUpdateOnlyChangedMasters), isPartialIngestion(isPartialIngestion),
      ingestionUuid(std::move(ingestionUuid)), metadataOnly(std::move(metadataOnly)) {
    // The session is passed in separately from ingestionUuid and stored in its own member, whereas
    // ProcessCatalogCommand uses one value for both.
    this->sessionUuid = std::move(sessionUuid);
}

void to_json(JSON& j, const ScheduleListOfCatalogMastersCommand& c) {
    j = JSON::object();
    j["source"] = c.source;
    // An absent list means the whole catalog, while an empty one names no master, so the two must
    // stay distinct through JSON.
    F::putIfPresent(j, "mastersExternalIds", c.mastersExternalIds);
    j["shouldUpdateOnlyChangedMasters"] = c.shouldUpdateOnlyChangedMasters;
    j["isPartialIngestion"] = c.isPartialIngestion;
    j["ingestionUuid"] = c.ingestionUuid;
    j["sessionUuid"] = c.sessionUuid;
    j["metadataOnly"] = c.metadataOnly;
}

void from_json(const JSON& j, ScheduleListOfCatalogMastersCommand& c) {
    F::object(j, "ScheduleListOfCatalogMastersCommand");
    c.source = F::requiredValue<Persistence::Source>(j, "source");
    c.mastersExternalIds = F::optionalStrings(j, "mastersExternalIds");
    c.shouldUpdateOnlyChangedMasters = F::requiredBool(j, "shouldUpdateOnlyChangedMasters");
    c.isPartialIngestion = F::requiredBool(j, "isPartialIngestion");
    c.ingestionUuid = F::requiredString(j, "ingestionUuid");
    c.sessionUuid = F::requiredString(j, "sessionUuid");
    c.metadataOnly = F::requiredValue<MetadataOnlyMasters>(j, "metadataOnly");
}

ProcessCatalogMasterCommand::ProcessCatalogMasterCommand(std::string uuid, std::string catalogUrl,
                                                         std::string sourceUuid, std::string catalogMasterId,
                                                         std::string sessionUuid, bool onlyUpdateChangedMaster,
                                                         std::optional<bool> metadataOnly)
    : catalogUrl(std::move(catalogUrl)), sourceUuid(std::move(sourceUuid)),
      catalogMasterId(std::move(catalogMasterId)), onlyUpdateChangedMaster(onlyUpdateChangedMaster),
      metadataOnly(metadataOnly) {
    this->uuid = std::move(uuid);
    this->sessionUuid = std::move(sessionUuid);
}

void to_json(JSON& j, const ProcessCatalogMasterCommand& c) {
    j = JSON::object();
    j["uuid"] = c.uuid;
    j["catalogUrl"] = c.catalogUrl;
    j["sourceUuid"] = c.sourceUuid;
    j["catalogMasterId"] = c.catalogMasterId;
    j["sessionUuid"] = c.sessionUuid;
    j["onlyUpdateChangedMaster"] = c.onlyUpdateChangedMaster;
    // Optional in both directions, so a command where nothing was set can be told from one that
    // holds false.
    F::putIfPresent(j, "metadataOnly", c.metadataOnly);
}

void from_json(const JSON& j, ProcessCatalogMasterCommand& c) {
    F::object(j, "ProcessCatalogMasterCommand");
    c.uuid = F::requiredString(j, "uuid");
    // Goes through the URL reader, unlike the other text members, although to_json writes it as a
    // plain string.
    c.catalogUrl = F::requiredURL(j, "catalogUrl");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    c.catalogMasterId = F::requiredString(j, "catalogMasterId");
    c.sessionUuid = F::requiredString(j, "sessionUuid");
    c.onlyUpdateChangedMaster = F::requiredBool(j, "onlyUpdateChangedMaster");
    c.metadataOnly = F::optionalBool(j, "metadataOnly");
}

EndOfBatchCatalogMasterCommand::EndOfBatchCatalogMasterCommand(std::string sourceUuid, std::string catalogUrl,
                                                               std::string groupUuid, std::string ingestionUuid,
                                                               bool isPartialProcessing, std::string sessionUuid,
                                                               std::optional<std::string> uuid)
    : sourceUuid(std::move(sourceUuid)), catalogUrl(std::move(catalogUrl)), groupUuid(std::move(groupUuid)),
      ingestionUuid(std::move(ingestionUuid)), isPartialProcessing(isPartialProcessing) {
    // On the right uuid is the optional parameter, on the left the inherited string. A caller's
    // uuid is kept as given, and a fresh one is drawn only when none was passed.
    this->uuid = uuid ? std::move(*uuid) : F::freshUuid();
    this->sessionUuid = std::move(sessionUuid);
}

void to_json(JSON& j, const EndOfBatchCatalogMasterCommand& c) {
    j = JSON::object();
    j["uuid"] = c.uuid;
    j["sourceUuid"] = c.sourceUuid;
    j["catalogUrl"] = c.catalogUrl;
    j["groupUuid"] = c.groupUuid;
    // The run and the session are separate members here and get separate keys, so neither can be
    // derived from the other when reading.
    j["ingestionUuid"] = c.ingestionUuid;
    j["isPartialProcessing"] = c.isPartialProcessing;
    j["sessionUuid"] = c.sessionUuid;
}

void from_json(const JSON& j, EndOfBatchCatalogMasterCommand& c) {
    F::object(j, "EndOfBatchCatalogMasterCommand");
    // The stored uuid is put back rather than drawn afresh, so a command that is read back keeps
    // the identity it was written with.
    c.uuid = F::requiredString(j, "uuid");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    c.catalogUrl = F::requiredURL(j, "catalogUrl");
    c.groupUuid = F::requiredString(j, "groupUuid");
    c.ingestionUuid = F::requiredString(j, "ingestionUuid");
    c.isPartialProcessing = F::requiredBool(j, "isPartialProcessing");
    c.sessionUuid = F::requiredString(j, "sessionUuid");
}

} // namespace SourceIngestion
