/*
 * Builds the command that closes an ingestion and converts it and its two outcome events to and
 * from JSON. The command and the success event both carry the full source, the count and the
 * fast-sync flag, while the failure event carries the source's uuid and an error text instead of
 * source and count. Writer and reader of a type share their keys and have to be changed together.
 */
#include "SourceIngestion/CatalogProcessing/Domain/IngestionEndMessages.h"

#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

EndOfSourceIngestionCommand::EndOfSourceIngestionCommand(Persistence::Source source,
                                                         std::int64_t scheduledMastersCount,
                                                         std::string sessionUuid, bool isSourceFastSync,
                                                         std::optional<std::string> uuid)
    : source(std::move(source)), scheduledMastersCount(scheduledMastersCount), isSourceFastSync(isSourceFastSync) {
    // Passing a uuid keeps the identity of an existing command; without one a new identity is
    // drawn. uuid and sessionUuid are inherited, so they are set here rather than in the
    // initializer list.
    this->uuid = uuid ? std::move(*uuid) : F::freshUuid();
    this->sessionUuid = std::move(sessionUuid);
}

void to_json(JSON& j, const EndOfSourceIngestionCommand& c) {
    j = JSON{{"uuid", c.uuid},
             {"source", c.source},
             {"scheduledMastersCount", c.scheduledMastersCount},
             {"sessionUuid", c.sessionUuid},
             {"isSourceFastSync", c.isSourceFastSync}};
}

void from_json(const JSON& j, EndOfSourceIngestionCommand& c) {
    F::object(j, "EndOfSourceIngestionCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.source = F::requiredValue<Persistence::Source>(j, "source");
    c.scheduledMastersCount = F::requiredInt64(j, "scheduledMastersCount");
    c.sessionUuid = F::requiredString(j, "sessionUuid");
    // Read with the required helper, not an optional one, so the struct's default of false is not
    // meant to cover a missing key.
    c.isSourceFastSync = F::requiredBool(j, "isSourceFastSync");
}

// No uuid is written, since the success event has none; sessionUuid is what ties it to its run.
void to_json(JSON& j, const IngestionEndedSuccessEvent& e) {
    j = JSON{{"source", e.source},
             {"sessionUuid", e.sessionUuid},
             {"scheduledMastersCount", e.scheduledMastersCount},
             {"isSourceFastSync", e.isSourceFastSync}};
}

void from_json(const JSON& j, IngestionEndedSuccessEvent& e) {
    F::object(j, "IngestionEndedSuccessEvent");
    e.source = F::requiredValue<Persistence::Source>(j, "source");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
    e.scheduledMastersCount = F::requiredInt64(j, "scheduledMastersCount");
    e.isSourceFastSync = F::requiredBool(j, "isSourceFastSync");
}

void to_json(JSON& j, const IngestionEndedFailledEvent& e) {
    j = JSON{{"sourceUuid", e.sourceUuid},
             {"sessionUuid", e.sessionUuid},
             {"error", e.error},
             {"isSourceFastSync", e.isSourceFastSync}};
}

void from_json(const JSON& j, IngestionEndedFailledEvent& e) {
    F::object(j, "IngestionEndedFailledEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
    e.error = F::requiredString(j, "error");
    e.isSourceFastSync = F::requiredBool(j, "isSourceFastSync");
}

} // namespace SourceIngestion
