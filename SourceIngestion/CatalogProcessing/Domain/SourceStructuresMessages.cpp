/*
 * Converts the structures command and its nested success and failure events to and from JSON, and
 * builds the one-line descriptions of the two events. The albums update mode is handled by the
 * template converters in the header, which the command's converters reach through the generic JSON
 * conversion.
 */
#include "SourceIngestion/CatalogProcessing/Domain/SourceStructuresMessages.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

void to_json(JSON& j, const CreateSourceStructuresCommand& c) {
    j = JSON{{"sourceUuid", c.sourceUuid}, {"albumsUpdateMode", c.albumsUpdateMode}};
}

// albumsUpdateMode must be present: although a default-built mode means all, a missing key is not
// read as all.
void from_json(const JSON& j, CreateSourceStructuresCommand& c) {
    F::object(j, "CreateSourceStructuresCommand");
    c.sourceUuid = F::requiredString(j, "sourceUuid");
    c.albumsUpdateMode = F::requiredValue<RecordsUpdateModes<std::string>>(j, "albumsUpdateMode");
}

void to_json(JSON& j, const CreateSourceStructuresCommand::Success& e) {
    j = JSON::object();
    j["sourceUuid"] = e.sourceUuid;
    j["facesStructure"] = e.facesStructure;
    j["folderIdsToDelete"] = e.folderIdsToDelete;
}

// Faces are decoded one by one into full Persistence::Face records, while the folders to delete
// are plain 64-bit ids. Either list may be empty, but its key is required.
void from_json(const JSON& j, CreateSourceStructuresCommand::Success& e) {
    F::object(j, "CreateSourceStructuresCommand.Success");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.facesStructure = F::requiredList<Persistence::Face>(j, "facesStructure");
    e.folderIdsToDelete = F::requiredInt64s(j, "folderIdsToDelete");
}

void to_json(JSON& j, const CreateSourceStructuresCommand::Failure& e) {
    j = JSON{{"sourceUuid", e.sourceUuid}, {"error", e.error}};
}

void from_json(const JSON& j, CreateSourceStructuresCommand::Failure& e) {
    F::object(j, "CreateSourceStructuresCommand.Failure");
    e.sourceUuid = F::requiredString(j, "sourceUuid");
    e.error = F::requiredString(j, "error");
}

// Prints the list sizes instead of their contents, so the text stays short for large sources. With
// 3 faces and no folders it ends in "faces: 3 | folderIdsToDelete: 0)".
std::string CreateSourceStructuresCommand::Success::actionDescription() const {
    return "CreateSourceStructuresSuccess(sourceUuid:" + sourceUuid + " | faces: " +
           std::to_string(facesStructure.size()) + " | folderIdsToDelete: " + std::to_string(folderIdsToDelete.size()) +
           ")";
}

// Includes the error text in full, unlike the success description, which gives only counts for its
// lists.
std::string CreateSourceStructuresCommand::Failure::actionDescription() const {
    return "CreateSourceStructuresFailure(sourceUuid:" + sourceUuid + " | error: " + error + ")";
}

} // namespace SourceIngestion
