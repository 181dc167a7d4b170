/*
 * Builds the video proxies command with new identifiers and converts it and its two outcome events
 * to and from JSON. A command made by the main constructor gets its uuids here, and reading one
 * from JSON replaces them with the stored ones, so a command keeps its identity through a round
 * trip.
 */
#include "SourceIngestion/CatalogProcessing/Domain/SourceVideoProxiesMessages.h"

#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

CreateSourceVideoProxiesCommand::CreateSourceVideoProxiesCommand(
    std::string sourceUuid, std::optional<std::vector<std::string>> filteredToRepresentationUuids)
    : sourceUuid(std::move(sourceUuid)), filteredToRepresentationUuids(std::move(filteredToRepresentationUuids)) {
    // uuid and sessionUuid are inherited fields, so they are set in the body. They come from two
    // separate calls and are independent of each other.
    uuid = F::freshUuid();
    sessionUuid = F::freshUuid();
}

void to_json(JSON& j, const CreateSourceVideoProxiesCommand& c) {
    j = JSON::object();
    j["uuid"] = c.uuid;
    j["sourceUuid"] = c.sourceUuid;
    // No filter leaves the key out, whereas an empty list is written as an empty array. This keeps
    // "no filter" apart from "nothing listed".
    if (c.filteredToRepresentationUuids)
        j["filteredToRepresentationUuids"] = *c.filteredToRepresentationUuids;
    j["sessionUuid"] = c.sessionUuid;
}

// Only the filter may be missing. Both uuids are required, and no new ones are generated here in
// their place.
void from_json(const JSON& j, CreateSourceVideoProxiesCommand& c) {
    F::object(j, "CreateSourceVideoProxiesCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    c.filteredToRepresentationUuids = F::optionalStrings(j, "filteredToRepresentationUuids");
    c.sessionUuid = F::requiredString(j, "sessionUuid");
}

void to_json(JSON& j, const CreateSourceVideoProxiesSucceededEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid}};
}

void from_json(const JSON& j, CreateSourceVideoProxiesSucceededEvent& e) {
    F::object(j, "CreateSourceVideoProxiesSucceededEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
}

void to_json(JSON& j, const CreateSourceVideoProxiesFailedEvent& e) {
    j = JSON::object();
    j["sourceUuid"] = e.sourceUuid;
    j["error"] = e.error;
}

void from_json(const JSON& j, CreateSourceVideoProxiesFailedEvent& e) {
    F::object(j, "CreateSourceVideoProxiesFailedEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.error = F::requiredString(j, "error");
}

} // namespace SourceIngestion
