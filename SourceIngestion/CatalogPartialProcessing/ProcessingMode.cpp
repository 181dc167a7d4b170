/*
 * Converts a ProcessingMode to and from a JSON object whose single key is the case name and whose
 * value holds the case's list, if it has one. One name table serves both directions, linked to the
 * enum by position.
 */
#include "SourceIngestion/CatalogPartialProcessing/ProcessingMode.h"

#include "SourceIngestion/CatalogProcessing/Domain/MessageFields.h"

namespace SourceIngestion {

namespace F = MessageFields;
using Platform::JSON;

namespace {

// The index is the enum value: MasterPaths is 2 and finds the third name. Inserting or reordering
// a case means doing the same here, or modes are stored under the wrong name.
const std::vector<std::string>& caseNames() {
    static const std::vector<std::string> names{"SmartIngest", "MasterSubset", "MasterPaths",
                                                "MasterSubsetMetadataOnly", "MasterPathsMetadataOnly"};
    return names;
}

} // namespace

std::string toString(ProcessingMode::Case kind) { return caseNames()[static_cast<std::size_t>(kind)]; }

void to_json(JSON& j, const ProcessingMode& mode) {
    JSON payload = JSON::object();
    // Full and metadata-only cases share a list key, so only the outer name tells them apart.
    if (mode.isBySubset())
        payload["mastersUuids"] = mode.mastersUuids();
    else if (mode.isByPaths())
        payload["masterFullPaths"] = mode.masterFullPaths();
    j = JSON::object();
    j[toString(mode.kind())] = std::move(payload);
}

void from_json(const JSON& j, ProcessingMode& mode) {
    auto [index, value] = F::singleCase(j, caseNames());
    switch (static_cast<ProcessingMode::Case>(index)) {
    // The payload is not looked at, since this case has no list.
    case ProcessingMode::Case::SmartIngest:
        mode = ProcessingMode::SmartIngest();
        break;
    case ProcessingMode::Case::MasterSubset:
        mode = ProcessingMode::MasterSubset(F::requiredStrings(*value, "mastersUuids"));
        break;
    case ProcessingMode::Case::MasterPaths:
        mode = ProcessingMode::MasterPaths(F::requiredStrings(*value, "masterFullPaths"));
        break;
    case ProcessingMode::Case::MasterSubsetMetadataOnly:
        mode = ProcessingMode::MasterSubsetMetadataOnly(F::requiredStrings(*value, "mastersUuids"));
        break;
    case ProcessingMode::Case::MasterPathsMetadataOnly:
        mode = ProcessingMode::MasterPathsMetadataOnly(F::requiredStrings(*value, "masterFullPaths"));
        break;
    }
}

} // namespace SourceIngestion
