#pragma once

// The remembered edit state of a whole source: the last-edit snapshot of
// each master (with its versions'), keyed by the master's external id.
// Comparing a catalog's fresh snapshots with it tells what was edited since.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CorePersistence/Database/Row.h"
#include "Persistence/Models/App/Master/LastMasterEdit.h"
#include "Persistence/Models/App/Representation/LastRepresentationEdits.h"

namespace Persistence {

// A master as a catalog reader delivers it, with its editable state and full
// path when it has them.
struct CatalogMasterEdit {
    std::string externalId;
    struct Editable {
        std::optional<Platform::Date> lastEditedDate;
        std::optional<Platform::Date> lastMetadataSyncDate;
        std::optional<std::int64_t> changeTag;
        std::optional<std::string> fullPath;
    };
    std::optional<Editable> editable;
};
// The master's snapshot: its external id, and its dates, change tag and full
// path when it is editable (all unset otherwise); no version snapshots.
LastMasterEdit lastMasterEdit(const CatalogMasterEdit& master);

struct LastSourceEdit {
    std::optional<std::int64_t> sourceId;
    std::map<std::string, LastMasterEdit> mastersEdits;

    struct CodingKeys {
        static constexpr const char* sourceId = "sourceId";
        static constexpr const char* mastersEdits = "mastersEdits";
    };

    LastSourceEdit() = default;
    explicit LastSourceEdit(std::optional<std::int64_t> sourceId, std::map<std::string, LastMasterEdit> mastersEdits = {})
        : sourceId(sourceId), mastersEdits(std::move(mastersEdits)) {}

    // "sourceId" when present; "mastersEdits" required, a JSON document of
    // the map. Throws Platform::DecodingError.
    static LastSourceEdit decode(const CorePersistence::Row& row);

    LastSourceEdit restricted(const std::set<std::string>& toMasters) const;

    // The tests take the snapshots built from the catalog's master and
    // versions. Anything missing from the stored state counts as changed.
    bool hasMasterChanged(const LastMasterEdit& master) const;
    bool hasVersionChanged(const LastRepresentationEdit& version) const;
    bool hasChanged(const LastMasterEdit& master, const std::vector<LastRepresentationEdit>& versions) const;
    // The same tests on what a catalog reader delivers.
    bool hasMasterChanged(const CatalogMasterEdit& master) const;
    bool hasVersionChanged(const LastRepresentationEdits::VersionDefinition& version) const;
    bool hasChanged(const CatalogMasterEdit& master,
                    const std::vector<LastRepresentationEdits::VersionDefinition>& versions) const;

    friend bool operator==(const LastSourceEdit& a, const LastSourceEdit& b) {
        return a.sourceId == b.sourceId && a.mastersEdits == b.mastersEdits;
    }
};

void to_json(nlohmann::json& j, const LastSourceEdit& e);
void from_json(const nlohmann::json& j, LastSourceEdit& e);

} // namespace Persistence
