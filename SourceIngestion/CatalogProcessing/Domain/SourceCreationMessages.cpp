/*
 * Converts the source creation command, its two outcome events, the load options and the folder
 * batch event to and from JSON, and defines the constructors that set inherited fields. Writing
 * builds a JSON object key by key, with nested values such as the source or load options going
 * through their own converters. Reading first passes the JSON to an object check that is given the
 * type's name, then fills the target field by field through the MessageFields helpers. Each pair
 * of functions has to agree on key names, since the strings are repeated on both sides.
 */
#include "SourceIngestion/CatalogProcessing/Domain/SourceCreationMessages.h"

#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

// Produces an object whose single key names the case. The two cases without a payload still get an
// empty object as value, while the list cases nest their strings: WithPaths holding "/a.jpg"
// becomes {"WithPaths":{"fullMasterPaths":["/a.jpg"]}}.
void to_json(JSON& j, const LoadOptions& o) {
    j = JSON::object();
    switch (o.kind()) {
    case LoadOptions::Case::Full:
        j["Full"] = JSON::object();
        break;
    case LoadOptions::Case::FullWithProgressiveMasters:
        j["FullWithProgressiveMasters"] = JSON::object();
        break;
    case LoadOptions::Case::WithExternalIds:
        j["WithExternalIds"] = JSON{{"mastersExternalIds", o.mastersExternalIds()}};
        break;
    case LoadOptions::Case::WithPaths:
        j["WithPaths"] = JSON{{"fullMasterPaths", o.fullMasterPaths()}};
        break;
    }
}

// The returned index is matched against the order of the names passed to singleCase, so reordering
// that list means reordering the switch as well.
void from_json(const JSON& j, LoadOptions& o) {
    auto [index, value] =
        F::singleCase(j, {"Full", "FullWithProgressiveMasters", "WithExternalIds", "WithPaths"});
    switch (index) {
    case 0:
        o = LoadOptions::Full();
        break;
    case 1:
        o = LoadOptions::FullWithProgressiveMasters();
        break;
    case 2:
        o = LoadOptions::WithExternalIds(F::requiredStrings(*value, "mastersExternalIds"));
        break;
    // Index 3, WithPaths, lands here. A fifth name added to the list would also end up here unless
    // it gets its own case.
    default:
        o = LoadOptions::WithPaths(F::requiredStrings(*value, "fullMasterPaths"));
        break;
    }
}

// sessionUuid is inherited, so it cannot appear in the initializer list and is assigned in the
// body, where this-> tells it apart from the parameter. preservesReferenceDate keeps its default
// of false and has to be set by the caller afterwards.
CreateSourceCommand::CreateSourceCommand(Persistence::Source source, LoadOptions loadOptions, std::string sessionUuid)
    : source(std::move(source)), loadOptions(std::move(loadOptions)) {
    this->sessionUuid = std::move(sessionUuid);
}

CreateSourceCommand::CreateSourceCommand(Persistence::Source source, std::string sessionUuid)
    : CreateSourceCommand(std::move(source), LoadOptions::Full(), std::move(sessionUuid)) {}

void to_json(JSON& j, const CreateSourceCommand& c) {
    j = JSON::object();
    j["source"] = c.source;
    j["loadOptions"] = c.loadOptions;
    j["sessionUuid"] = c.sessionUuid;
    j["preservesReferenceDate"] = c.preservesReferenceDate;
}

// Fields are assigned as they are read, so if a later one throws, the earlier ones have already
// been overwritten in the target. preservesReferenceDate is read as required although the struct
// gives it a default.
void from_json(const JSON& j, CreateSourceCommand& c) {
    F::object(j, "CreateSourceCommand");
    c.source = F::requiredValue<Persistence::Source>(j, "source");
    c.loadOptions = F::requiredValue<LoadOptions>(j, "loadOptions");
    c.sessionUuid = F::requiredString(j, "sessionUuid");
    c.preservesReferenceDate = F::requiredBool(j, "preservesReferenceDate");
}

SourceCreationSucceededEvent::SourceCreationSucceededEvent(Persistence::Source source, std::string sessionUuid)
    : source(std::move(source)) {
    this->sessionUuid = std::move(sessionUuid);
}

void to_json(JSON& j, const SourceCreationSucceededEvent& e) {
    j = JSON{{"source", e.source}, {"sessionUuid", e.sessionUuid}};
}

void from_json(const JSON& j, SourceCreationSucceededEvent& e) {
    F::object(j, "SourceCreationSucceededEvent");
    e.source = F::requiredValue<Persistence::Source>(j, "source");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
}

// Both error and sessionUuid come from the base types, hence the assignments in the body.
SourceCreationFailedEvent::SourceCreationFailedEvent(Persistence::Source source, std::string error,
                                                     std::string sessionUuid)
    : source(std::move(source)) {
    this->error = std::move(error);
    this->sessionUuid = std::move(sessionUuid);
}

void to_json(JSON& j, const SourceCreationFailedEvent& e) {
    j = JSON{{"source", e.source}, {"error", e.error}, {"sessionUuid", e.sessionUuid}};
}

void from_json(const JSON& j, SourceCreationFailedEvent& e) {
    F::object(j, "SourceCreationFailedEvent");
    e.source = F::requiredValue<Persistence::Source>(j, "source");
    e.error = F::requiredString(j, "error");
    e.sessionUuid = F::requiredString(j, "sessionUuid");
}

// The two optional ids go through putIfPresent, whereas folderId and name are written
// unconditionally, matching what the reader requires.
void to_json(JSON& j, const FileSystemFolderInfo& f) {
    j = JSON::object();
    j["folderId"] = f.folderId;
    F::putIfPresent(j, "parentId", f.parentId);
    j["name"] = f.name;
    F::putIfPresent(j, "sourceId", f.sourceId);
}

void from_json(const JSON& j, FileSystemFolderInfo& f) {
    F::object(j, "FileSystemFolderInfo");
    f.folderId = F::requiredInt64(j, "folderId");
    f.parentId = F::optionalInt64(j, "parentId");
    f.name = F::requiredString(j, "name");
    f.sourceId = F::optionalInt64(j, "sourceId");
}

void to_json(JSON& j, const FileSystemFoldersBatchUpdateEvent& e) {
    j = JSON::object();
    j["sourceUuid"] = e.sourceUuid;
    j["updatedFSfolders"] = e.updatedFSfolders;
    j["deletedFoldersId"] = e.deletedFoldersId;
}

// Both lists are read as required ones, and the writer emits them even when empty, so a batch with
// only deletions still carries an "updatedFSfolders" array.
void from_json(const JSON& j, FileSystemFoldersBatchUpdateEvent& e) {
    F::object(j, "FileSystemFoldersBatchUpdateEvent");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.updatedFSfolders = F::requiredList<FileSystemFolderInfo>(j, "updatedFSfolders");
    e.deletedFoldersId = F::requiredInt64s(j, "deletedFoldersId");
}

} // namespace SourceIngestion
