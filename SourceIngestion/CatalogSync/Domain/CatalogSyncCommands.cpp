/*
 * Builds sync commands with their identifiers and converts commands and drain events to and from
 * JSON. Constructors set uuid and sessionUuid in their bodies, since these are inherited and a
 * derived class's initialiser list cannot name them. Sessions come from three places: freshly
 * made, passed in by the caller, or a fixed constant. Each reader first checks for an object, then
 * overwrites the fields from required keys, so a decoded command takes its stored uuid instead of
 * a new one. Keys must match between writer and reader.
 */
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncCommands.h"

#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::DecodingError;
using Platform::JSON;

namespace {

// Keeps the order of the moves. One rename from a to b becomes [{"from":"a","to":"b"}], and no
// renames give [], which requiredMoves accepts.
JSON moves(const std::vector<FileMove>& values) {
    JSON out = JSON::array();
    for (const auto& m : values)
        out.push_back(JSON{{"from", m.from}, {"to", m.to}});
    return out;
}

// The inverse of moves. The key is needed even when nothing was renamed; an empty array then gives
// an empty vector. An element that is not an object with both texts stops the whole decode.
std::vector<FileMove> requiredMoves(const JSON& j, const char* key) {
    const auto& value = F::required(j, key);
    // Checked before the loop so that a value of the wrong type is reported with its key, for
    // example expected an array at "renamedFiles".
    if (!value.is_array())
        throw DecodingError(DecodingError::Code::typeMismatch,
                            std::string("expected an array at \"") + key + "\"");
    std::vector<FileMove> out;
    for (const auto& m : value) {
        F::object(m, "FileMove");
        out.push_back(FileMove{F::requiredString(m, "from"), F::requiredString(m, "to")});
    }
    return out;
}

} // namespace

// Parameters and members share names. In the initialiser list the name inside the parentheses is
// the parameter, and in the body it still is, by then moved from, so code added there must use
// this-> to reach the member.
ApplyCatalogChangesCommand::ApplyCatalogChangesCommand(
    Persistence::Source source, std::vector<std::string> addedFiles, std::vector<std::string> deletedFiles,
    std::vector<std::string> touchedFiles, std::vector<FileMove> renamedFiles,
    std::vector<std::string> addedFolders, std::vector<std::string> addedHierarchies,
    std::vector<std::string> deletedFolders, std::vector<std::string> touchedFolders,
    std::vector<FileMove> renamedFolders)
    : source(std::move(source)), addedFiles(std::move(addedFiles)), deletedFiles(std::move(deletedFiles)),
      touchedFiles(std::move(touchedFiles)), renamedFiles(std::move(renamedFiles)),
      addedFolders(std::move(addedFolders)), addedHierarchies(std::move(addedHierarchies)),
      deletedFolders(std::move(deletedFolders)), touchedFolders(std::move(touchedFolders)),
      renamedFolders(std::move(renamedFolders)) {
    sessionUuid = F::freshUuid();
    uuid = F::freshUuid();
}

// All lists are written, empty ones included, because the reader treats a missing list as an
// error. Only the two rename lists need moves(), as their elements are pairs rather than plain
// texts.
void to_json(JSON& j, const ApplyCatalogChangesCommand& c) {
    j = JSON{{"source", c.source},
             {"sessionUuid", c.sessionUuid},
             {"uuid", c.uuid},
             {"addedFiles", c.addedFiles},
             {"deletedFiles", c.deletedFiles},
             {"touchedFiles", c.touchedFiles},
             {"renamedFiles", moves(c.renamedFiles)},
             {"addedFolders", c.addedFolders},
             {"addedHierarchies", c.addedHierarchies},
             {"deletedFolders", c.deletedFolders},
             {"touchedFolders", c.touchedFolders},
             {"renamedFolders", moves(c.renamedFolders)}};
}

void from_json(const JSON& j, ApplyCatalogChangesCommand& c) {
    F::object(j, "ApplyCatalogChangesCommand");
    c.source = F::requiredValue<Persistence::Source>(j, "source");
    // Replaces whatever session the target had, so a batch read back stays in the session it was
    // created with.
    c.sessionUuid = F::requiredString(j, "sessionUuid");
    c.uuid = F::requiredString(j, "uuid");
    c.addedFiles = F::requiredStrings(j, "addedFiles");
    c.deletedFiles = F::requiredStrings(j, "deletedFiles");
    c.touchedFiles = F::requiredStrings(j, "touchedFiles");
    c.renamedFiles = requiredMoves(j, "renamedFiles");
    c.addedFolders = F::requiredStrings(j, "addedFolders");
    c.addedHierarchies = F::requiredStrings(j, "addedHierarchies");
    c.deletedFolders = F::requiredStrings(j, "deletedFolders");
    c.touchedFolders = F::requiredStrings(j, "touchedFolders");
    c.renamedFolders = requiredMoves(j, "renamedFolders");
}

// Checks get their own uuid but share one session. Two checks for sources A and B differ in uuid
// and sourceUuid, and both carry "CHECK_INCREMENTAL".
CheckIncrementalChangeCommand::CheckIncrementalChangeCommand(std::string sourceUuid)
    : sourceUuid(std::move(sourceUuid)) {
    uuid = F::freshUuid();
    sessionUuid = std::string(checkSessionUuid);
}

void to_json(JSON& j, const CheckIncrementalChangeCommand& c) {
    j = JSON{{"uuid", c.uuid}, {"sessionUuid", c.sessionUuid}, {"sourceUuid", c.sourceUuid}};
}

void from_json(const JSON& j, CheckIncrementalChangeCommand& c) {
    F::object(j, "CheckIncrementalChangeCommand");
    c.uuid = F::requiredString(j, "uuid");
    // Taken as stored; it is not compared with checkSessionUuid.
    c.sessionUuid = F::requiredString(j, "sessionUuid");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
}

DeleteFileSystemFoldersCommand::DeleteFileSystemFoldersCommand(Persistence::Source source,
                                                               std::string sessionUuid,
                                                               std::vector<std::int64_t> fsFoldersIdsTodelete)
    : source(std::move(source)), fsFoldersIdsTodelete(std::move(fsFoldersIdsTodelete)) {
    uuid = F::freshUuid();
    // The parameter hides the inherited member, so this-> is required; without it the parameter
    // would be moved onto itself and the command would keep an unset session.
    this->sessionUuid = std::move(sessionUuid);
}

// The odd spelling of fsFoldersIdsTodelete is part of the stored form. Changing it here means
// changing it in the reader too, and commands stored earlier would then fail to decode.
void to_json(JSON& j, const DeleteFileSystemFoldersCommand& c) {
    j = JSON{{"uuid", c.uuid},
             {"source", c.source},
             {"sessionUuid", c.sessionUuid},
             {"fsFoldersIdsTodelete", c.fsFoldersIdsTodelete}};
}

void from_json(const JSON& j, DeleteFileSystemFoldersCommand& c) {
    F::object(j, "DeleteFileSystemFoldersCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.source = F::requiredValue<Persistence::Source>(j, "source");
    c.sessionUuid = F::requiredString(j, "sessionUuid");
    c.fsFoldersIdsTodelete = F::requiredInt64s(j, "fsFoldersIdsTodelete");
}

// Just the source and the ids are coded, with no uuid or session. The set is turned into a JSON
// array and comes back as a set, so the reader holds an id once at most.
void to_json(JSON& j, const DeleteMastersCommand& c) {
    j = JSON{{"sourceUuid", c.sourceUuid}, {"mastersExternalIds", F::stringArray(c.mastersExternalIds)}};
}

void from_json(const JSON& j, DeleteMastersCommand& c) {
    F::object(j, "DeleteMastersCommand");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    c.mastersExternalIds = F::requiredStringSet(j, "mastersExternalIds");
}

void to_json(JSON& j, const DeleteNodesCommand& c) {
    j = JSON{{"sourceUuid", c.sourceUuid}, {"nodesExternalIds", F::stringArray(c.nodesExternalIds)}};
}

void from_json(const JSON& j, DeleteNodesCommand& c) {
    F::object(j, "DeleteNodesCommand");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    c.nodesExternalIds = F::requiredStringSet(j, "nodesExternalIds");
}

// Every value other than recreatedBySync yields "deletedFromCatalog". A third reason would
// therefore be written under the wrong name until it gets its own branch here and in the reader
// below.
std::string rawValue(DeleteRepresentationsCommand::Reason reason) {
    return reason == DeleteRepresentationsCommand::Reason::recreatedBySync ? "recreatedBySync"
                                                                           : "deletedFromCatalog";
}

void to_json(JSON& j, const DeleteRepresentationsCommand& c) {
    j = JSON{{"sourceUuid", c.sourceUuid},
             {"representationsExternalIds", F::stringArray(c.representationsExternalIds)},
             {"reason", rawValue(c.reason)}};
}

void from_json(const JSON& j, DeleteRepresentationsCommand& c) {
    F::object(j, "DeleteRepresentationsCommand");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    c.representationsExternalIds = F::requiredStringSet(j, "representationsExternalIds");
    // The text is matched exactly, case included. An unknown reason throws instead of falling back
    // to the member's default, so a deletion is not carried out under a reason nobody gave.
    const std::string reason = F::requiredString(j, "reason");
    if (reason == "deletedFromCatalog")
        c.reason = DeleteRepresentationsCommand::Reason::deletedFromCatalog;
    else if (reason == "recreatedBySync")
        c.reason = DeleteRepresentationsCommand::Reason::recreatedBySync;
    else
        throw DecodingError(DecodingError::Code::dataCorrupted,
                            "Cannot initialize Reason from invalid String value " + reason);
}

// Given "A", the command's uuid is "A"; given no value, a fresh one is made. The parameter hides
// the inherited member, hence this->.
DrainExternalWritesCommand::DrainExternalWritesCommand(std::optional<std::string> uuid) {
    this->uuid = uuid ? std::move(*uuid) : F::freshUuid();
}

void to_json(JSON& j, const DrainExternalWritesCommand& c) {
    j = JSON{{"uuid", c.uuid}};
}

void from_json(const JSON& j, DrainExternalWritesCommand& c) {
    F::object(j, "DrainExternalWritesCommand");
    // The constructor has already made a fresh uuid for the target; this replaces it with the
    // stored one.
    c.uuid = F::requiredString(j, "uuid");
}

// The session comes from the caller, so the removal can belong to the same session as the work
// that led to it. Only the command uuid is new.
RemoveFilesOfVersionsNotRecreatedCommand::RemoveFilesOfVersionsNotRecreatedCommand(
    Persistence::Source source, std::string sessionUuid, std::vector<std::string> representationsUuids)
    : source(std::move(source)), representationsUuids(std::move(representationsUuids)) {
    uuid = F::freshUuid();
    this->sessionUuid = std::move(sessionUuid);
}

void to_json(JSON& j, const RemoveFilesOfVersionsNotRecreatedCommand& c) {
    j = JSON{{"uuid", c.uuid},
             {"source", c.source},
             {"sessionUuid", c.sessionUuid},
             {"representationsUuids", c.representationsUuids}};
}

void from_json(const JSON& j, RemoveFilesOfVersionsNotRecreatedCommand& c) {
    F::object(j, "RemoveFilesOfVersionsNotRecreatedCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.source = F::requiredValue<Persistence::Source>(j, "source");
    c.sessionUuid = F::requiredString(j, "sessionUuid");
    c.representationsUuids = F::requiredStrings(j, "representationsUuids");
}

// The reverse of the cleanup commands: the caller picks the command uuid, and the session is made
// here.
SyncCatalogCommand::SyncCatalogCommand(std::string uuid, std::string sourceUuid,
                                       CatalogIncrementalTimeWindow timeWindow)
    : sourceUuid(std::move(sourceUuid)), timeWindow(timeWindow) {
    this->uuid = std::move(uuid);
    sessionUuid = F::freshUuid();
}

// The session goes out under "ingestionUuid", and the window is coded by its own converter. A
// one-day sync thus contains "timeWindow":{"oneDay":{}}.
void to_json(JSON& j, const SyncCatalogCommand& c) {
    j = JSON{{"uuid", c.uuid},
             {"sourceUuid", c.sourceUuid},
             {"ingestionUuid", c.ingestionUuid()},
             {"timeWindow", c.timeWindow}};
}

void from_json(const JSON& j, SyncCatalogCommand& c) {
    F::object(j, "SyncCatalogCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    // Must read the same key the writer uses. A "sessionUuid" key in the JSON would be ignored.
    c.sessionUuid = F::requiredString(j, "ingestionUuid");
    c.timeWindow = F::requiredValue<CatalogIncrementalTimeWindow>(j, "timeWindow");
}

// Sets a command uuid and no session, because this type does not include HasSessionUuid.
SyncModifiedNodesCommand::SyncModifiedNodesCommand(std::string sourceUuid,
                                                   std::set<std::string> nodesExternalIds)
    : sourceUuid(std::move(sourceUuid)), nodesExternalIds(std::move(nodesExternalIds)) {
    uuid = F::freshUuid();
}

void to_json(JSON& j, const SyncModifiedNodesCommand& c) {
    j = JSON{{"uuid", c.uuid},
             {"sourceUuid", c.sourceUuid},
             {"nodesExternalIds", F::stringArray(c.nodesExternalIds)}};
}

void from_json(const JSON& j, SyncModifiedNodesCommand& c) {
    F::object(j, "SyncModifiedNodesCommand");
    c.uuid = F::requiredString(j, "uuid");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    c.nodesExternalIds = F::requiredStringSet(j, "nodesExternalIds");
}

void to_json(JSON& j, const ExternalWritesDrainedEvent& e) {
    j = JSON{{"commandUuid", e.commandUuid}};
}

void from_json(const JSON& j, ExternalWritesDrainedEvent& e) {
    F::object(j, "ExternalWritesDrainedEvent");
    e.commandUuid = F::requiredString(j, "commandUuid");
}

// The failure is carried as text. The error field is inherited, so it does not appear among the
// struct's own members, but it has to be coded here or it would be lost.
void to_json(JSON& j, const ExternalWritesDrainFailedEvent& e) {
    j = JSON{{"commandUuid", e.commandUuid}, {"error", e.error}};
}

void from_json(const JSON& j, ExternalWritesDrainFailedEvent& e) {
    F::object(j, "ExternalWritesDrainFailedEvent");
    e.commandUuid = F::requiredString(j, "commandUuid");
    e.error = F::requiredString(j, "error");
}

} // namespace SourceIngestion
