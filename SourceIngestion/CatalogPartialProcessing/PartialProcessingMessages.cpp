/*
 * Builds the messages of a re-processing pass and turns each of them into JSON and back. Every
 * type has a to_json and a from_json that must agree on the keys and on which values may be
 * absent, so a change to one needs the same change in the other. The JSON holds no type name, so
 * whoever reads it must already know the type. New uuids arise only in the constructors; reading
 * restores the stored ones. Readers fill their target field by field, so a target whose read threw
 * may be half filled and must not be used.
 */
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingMessages.h"

#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Persistence::Source;
using Platform::JSON;

// Each construction starts a pass of its own: two commands built with the same uuid still get
// different ingestionUuids. from_json puts the stored identifier back instead, so a command taken
// from the queue stays in its pass.
ProcessExistingSourceCommand::ProcessExistingSourceCommand(std::string uuid, Source source,
                                                           ProcessingMode processingMode, bool isSynchronizedIngestion)
    : source(std::move(source)), processingMode(std::move(processingMode)),
      isSynchronizedIngestion(isSynchronizedIngestion) {
    // Both uuids are inherited members and so cannot stand in the initializer list; this-> tells
    // the member from the parameter of the same name.
    this->uuid = std::move(uuid);
    this->sessionUuid = F::freshUuid();
}

// The session is written under the key ingestionUuid, not sessionUuid. The reader below looks for
// that key and hands the value to setIngestionUuid.
void to_json(JSON& j, const ProcessExistingSourceCommand& c) {
    j = JSON{{"uuid", c.uuid},
             {"ingestionUuid", c.ingestionUuid()},
             {"source", c.source},
             {"processingMode", c.processingMode},
             {"isSynchronizedIngestion", c.isSynchronizedIngestion}};
}

void from_json(const JSON& j, ProcessExistingSourceCommand& c) {
    F::object(j, "ProcessExistingSourceCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.setIngestionUuid(F::requiredString(j, "ingestionUuid"));
    c.source = F::requiredValue<Source>(j, "source");
    c.processingMode = F::requiredValue<ProcessingMode>(j, "processingMode");
    c.isSynchronizedIngestion = F::requiredBool(j, "isSynchronizedIngestion");
}

// unreadMastersCount and filteredCatalogMasterIds are no parameters: they start unset, and a
// caller that has such masters must assign them after construction, before the command is stored.
EndOfImageExistingSourceMediaProcessedCommand::EndOfImageExistingSourceMediaProcessedCommand(
    Source source, ProcessingMode processingMode, bool isSynchronizedIngestion, std::string ingestionUuid,
    std::optional<std::vector<std::string>> mastersUuidsToIngest, std::vector<std::string> scheduledMasterUuid,
    std::vector<std::int64_t> folderIdsToDelete, std::string sessionUuid, std::optional<std::string> uuid)
    : source(std::move(source)), processingMode(std::move(processingMode)),
      isSynchronizedIngestion(isSynchronizedIngestion), ingestionUuid(std::move(ingestionUuid)),
      mastersUuidsToIngest(std::move(mastersUuidsToIngest)), scheduledMasterUuid(std::move(scheduledMasterUuid)),
      folderIdsToDelete(std::move(folderIdsToDelete)) {
    // Plain uuid is the optional parameter here, which hides the inherited string. The test is for
    // presence, not content, so a given uuid is kept even if it is empty.
    this->uuid = uuid ? std::move(*uuid) : F::freshUuid();
    this->sessionUuid = std::move(sessionUuid);
}

// Here ingestionUuid and sessionUuid are two separate fields and both are written, unlike in
// ProcessExistingSourceCommand, where they are one value.
void to_json(JSON& j, const EndOfImageExistingSourceMediaProcessedCommand& c) {
    j = JSON{{"uuid", c.uuid},
             {"source", c.source},
             {"processingMode", c.processingMode},
             {"isSynchronizedIngestion", c.isSynchronizedIngestion},
             {"ingestionUuid", c.ingestionUuid},
             {"scheduledMasterUuid", c.scheduledMasterUuid},
             {"folderIdsToDelete", c.folderIdsToDelete},
             {"sessionUuid", c.sessionUuid}};
    // Absence has a meaning of its own, so an unset list must not be written as an empty one:
    // without this key the pass covers the whole source, while an empty list would name no masters
    // at all.
    F::putIfPresent(j, "mastersUuidsToIngest", c.mastersUuidsToIngest);
    F::putIfPresent(j, "unreadMastersCount", c.unreadMastersCount);
    F::putIfPresent(j, "filteredCatalogMasterIds", c.filteredCatalogMasterIds);
}

void from_json(const JSON& j, EndOfImageExistingSourceMediaProcessedCommand& c) {
    F::object(j, "EndOfImageExistingSourceMediaProcessedCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.source = F::requiredValue<Source>(j, "source");
    c.processingMode = F::requiredValue<ProcessingMode>(j, "processingMode");
    c.isSynchronizedIngestion = F::requiredBool(j, "isSynchronizedIngestion");
    c.ingestionUuid = F::requiredString(j, "ingestionUuid");
    // Optional to match the writer; if it were required, the command closing a pass over the whole
    // source could not be read back.
    c.mastersUuidsToIngest = F::optionalStrings(j, "mastersUuidsToIngest");
    c.scheduledMasterUuid = F::requiredStrings(j, "scheduledMasterUuid");
    c.folderIdsToDelete = F::requiredInt64s(j, "folderIdsToDelete");
    c.sessionUuid = F::requiredString(j, "sessionUuid");
    // These two stay optional as well, so that a command from a pass that set neither still loads.
    c.unreadMastersCount = F::optionalInt64(j, "unreadMastersCount");
    c.filteredCatalogMasterIds = F::optionalStrings(j, "filteredCatalogMasterIds");
}

// The ids are a std::set here, so b, a, b is held as a, b. The vector of the same name in the
// closing command keeps order and repeats.
void to_json(JSON& j, const ExistingSourceScheduledSuccess& e) {
    j = JSON{{"source", e.source},
             {"processingMode", e.processingMode},
             {"scheduledMasterUuid", F::stringArray(e.scheduledMasterUuid)},
             {"synchronizedIngestion", e.synchronizedIngestion},
             {"sessionUuid", e.sessionUuid}};
}

void from_json(const JSON& j, ExistingSourceScheduledSuccess& e) {
    F::object(j, "ExistingSourceScheduledSuccess");
    e.source = F::requiredValue<Source>(j, "source");
    e.processingMode = F::requiredValue<ProcessingMode>(j, "processingMode");
    e.scheduledMasterUuid = F::requiredStringSet(j, "scheduledMasterUuid");
    // Events use the key synchronizedIngestion where commands use isSynchronizedIngestion; the two
    // are not interchangeable.
    e.synchronizedIngestion = F::requiredBool(j, "synchronizedIngestion");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
}

void to_json(JSON& j, const ExistingSourceScheduledFailed& e) {
    j = JSON{{"source", e.source}, {"error", e.error}, {"sessionUuid", e.sessionUuid}};
}

void from_json(const JSON& j, ExistingSourceScheduledFailed& e) {
    F::object(j, "ExistingSourceScheduledFailed");
    e.source = F::requiredValue<Source>(j, "source");
    e.error = F::requiredString(j, "error");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
}

// The event has no constructor that takes its fields, so whatever its sender leaves unset goes out
// as the default: an empty list, false or a SmartIngest mode.
void to_json(JSON& j, const ExistingSourceProcessedSuccess& e) {
    j = JSON{{"source", e.source},
             {"processingMode", e.processingMode},
             {"processedMastersUuids", e.processedMastersUuids},
             {"modifiedMastersUuids", e.modifiedMastersUuids},
             {"modifiedVersionUuids", e.modifiedVersionUuids},
             {"modifiedThumbnailsVersionUuids", e.modifiedThumbnailsVersionUuids},
             {"mastersErrors", e.mastersErrors},
             {"synchronizedIngestion", e.synchronizedIngestion},
             {"sessionUuid", e.sessionUuid}};
}

void from_json(const JSON& j, ExistingSourceProcessedSuccess& e) {
    F::object(j, "ExistingSourceProcessedSuccess");
    e.source = F::requiredValue<Source>(j, "source");
    e.processingMode = F::requiredValue<ProcessingMode>(j, "processingMode");
    e.processedMastersUuids = F::requiredStrings(j, "processedMastersUuids");
    e.modifiedMastersUuids = F::requiredStrings(j, "modifiedMastersUuids");
    e.modifiedVersionUuids = F::requiredStrings(j, "modifiedVersionUuids");
    e.modifiedThumbnailsVersionUuids = F::requiredStrings(j, "modifiedThumbnailsVersionUuids");
    // Each entry is decoded as a MasterError, which makes that type's JSON form part of this
    // event's form.
    e.mastersErrors = F::requiredList<MasterError>(j, "mastersErrors");
    e.synchronizedIngestion = F::requiredBool(j, "synchronizedIngestion");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
}

// The keys are the same three as in ExistingSourceScheduledFailed, so the JSON alone does not tell
// a failed pass from a failed scheduling.
void to_json(JSON& j, const ExistingSourceProcessedError& e) {
    j = JSON{{"source", e.source}, {"error", e.error}, {"sessionUuid", e.sessionUuid}};
}

void from_json(const JSON& j, ExistingSourceProcessedError& e) {
    F::object(j, "ExistingSourceProcessedError");
    e.source = F::requiredValue<Source>(j, "source");
    e.error = F::requiredString(j, "error");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
}

// Unlike the two schedulable commands, this one writes neither a uuid nor a session, so neither
// survives a round trip.
void to_json(JSON& j, const InitCatalogExistingSourceCommand& c) {
    j = JSON{{"source", c.source}, {"processingMode", c.processingMode}};
}

void from_json(const JSON& j, InitCatalogExistingSourceCommand& c) {
    F::object(j, "InitCatalogExistingSourceCommand");
    c.source = F::requiredValue<Source>(j, "source");
    c.processingMode = F::requiredValue<ProcessingMode>(j, "processingMode");
}

// Even a lone source is wrapped in an object under its key, because the reader looks it up by
// name.
void to_json(JSON& j, const ExistingSourceInitSuccessEvent& e) { j = JSON{{"source", e.source}}; }

void from_json(const JSON& j, ExistingSourceInitSuccessEvent& e) {
    F::object(j, "ExistingSourceInitSuccessEvent");
    e.source = F::requiredValue<Source>(j, "source");
}

void to_json(JSON& j, const ExistingSourceInitFailedEvent& e) { j = JSON{{"source", e.source}, {"error", e.error}}; }

// No session is stored here either: the source is the one link between this failure and what it
// belongs to.
void from_json(const JSON& j, ExistingSourceInitFailedEvent& e) {
    F::object(j, "ExistingSourceInitFailedEvent");
    e.source = F::requiredValue<Source>(j, "source");
    e.error = F::requiredString(j, "error");
}

} // namespace SourceIngestion
