#pragma once

// Which masters of an ingested source one re-processing pass covers, and
// whether in full or for their metadata only. A plain value; its JSON form is
// stored inside queued messages.

#include <string>
#include <vector>

#include "Platform/Foundation/JSON.h"

namespace SourceIngestion {

class ProcessingMode {
public:
    // In declaration order, which is also the order of the coded case names.
    enum class Case { SmartIngest, MasterSubset, MasterPaths, MasterSubsetMetadataOnly, MasterPathsMetadataOnly };

    static ProcessingMode SmartIngest() { return ProcessingMode(Case::SmartIngest, {}); }
    static ProcessingMode MasterSubset(std::vector<std::string> mastersUuids) {
        return ProcessingMode(Case::MasterSubset, std::move(mastersUuids));
    }
    static ProcessingMode MasterPaths(std::vector<std::string> masterFullPaths) {
        return ProcessingMode(Case::MasterPaths, std::move(masterFullPaths));
    }
    static ProcessingMode MasterSubsetMetadataOnly(std::vector<std::string> mastersUuids) {
        return ProcessingMode(Case::MasterSubsetMetadataOnly, std::move(mastersUuids));
    }
    static ProcessingMode MasterPathsMetadataOnly(std::vector<std::string> masterFullPaths) {
        return ProcessingMode(Case::MasterPathsMetadataOnly, std::move(masterFullPaths));
    }

    ProcessingMode() = default;
    Case kind() const { return kind_; }
    // The uuid cases: the masters' internal uuids; otherwise empty.
    const std::vector<std::string>& mastersUuids() const { return values_; }
    // The path cases: the absolute paths of the master files; otherwise empty.
    const std::vector<std::string>& masterFullPaths() const { return values_; }

    bool isMetadataOnly() const {
        return kind_ == Case::MasterSubsetMetadataOnly || kind_ == Case::MasterPathsMetadataOnly;
    }
    bool isByPaths() const { return kind_ == Case::MasterPaths || kind_ == Case::MasterPathsMetadataOnly; }
    bool isBySubset() const { return kind_ == Case::MasterSubset || kind_ == Case::MasterSubsetMetadataOnly; }

    // Same case and, for the listing cases, the same list in the same order.
    friend bool operator==(const ProcessingMode&, const ProcessingMode&) = default;

private:
    ProcessingMode(Case kind, std::vector<std::string> values) : kind_(kind), values_(std::move(values)) {}
    Case kind_ = Case::SmartIngest;
    std::vector<std::string> values_;
};

std::string toString(ProcessingMode::Case kind);

// {"<Case>": {}} or {"<Case>": {"mastersUuids"|"masterFullPaths": [...]}}.
void to_json(Platform::JSON& j, const ProcessingMode& mode);
// Members with other names are ignored; not exactly one case name fails with
// "Invalid number of keys found, expected one.".
void from_json(const Platform::JSON& j, ProcessingMode& mode);

} // namespace SourceIngestion
