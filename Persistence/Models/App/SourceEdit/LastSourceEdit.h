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

namespace Persistence {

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

    friend bool operator==(const LastSourceEdit& a, const LastSourceEdit& b) {
        return a.sourceId == b.sourceId && a.mastersEdits == b.mastersEdits;
    }
};

void to_json(nlohmann::json& j, const LastSourceEdit& e);
void from_json(const nlohmann::json& j, LastSourceEdit& e);

} // namespace Persistence
