#pragma once

// Read models of masters: a master with the details of all its versions,
// its volume and its folder location; and an instant with its masters' details.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorePersistence/Database/Database.h"
#include "CorePersistence/Database/Row.h"
#include "Persistence/Models/App/Master/Instant.h"
#include "Persistence/Models/App/Master/Master.h"
#include "Persistence/Models/App/Master/PathLocation.h"
#include "Persistence/Models/App/Representation/RepresentationDetails.h"
#include "Persistence/Models/App/Volume/Volume.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

struct MasterDetails {
    Master master;
    std::vector<RepresentationDetails> representationsDetails;
    std::optional<Volume> volume;
    std::optional<PathLocation> pathLocation;

    struct Columns {
        static constexpr const char* representationsDetails = "representationsDetails";
    };

    // Volume path / location / master path when all three exist, else the
    // master path as it is.
    std::optional<std::string> fullPath() const;

    // The master's selection, then the "volume" and "pathLocation" joins (optional).
    static std::string selectionSQL();
    static std::string joinsSQL();
    static std::vector<CorePersistence::Row::ScopeRange> scopes();
    // `representationsDetails` are the versions attached to the row; none
    // (not even an empty list) means the request did not attach them, which
    // fails.
    static MasterDetails decode(const CorePersistence::Row& row,
                                const std::optional<std::vector<RepresentationDetails>>& representationsDetails);
    // The masters matching `where` (on alias "master"), each with all its
    // versions read with the parts that `versions` asks for.
    static std::vector<MasterDetails> fetchAll(CorePersistence::Database& db, const std::string& where,
                                               const CorePersistence::StatementArguments& arguments,
                                               RepresentationDetails::Request versions);
};

void to_json(Platform::JSON& j, const MasterDetails& d);
void from_json(const Platform::JSON& j, MasterDetails& d);

struct InstantDetails {
    Instant instant;
    std::vector<MasterDetails> mastersDetails;

    // Every master's versions, in master order.
    std::vector<RepresentationDetails> representationsDetails() const;
};

// Encoded only: "instant", then "mastersDetails".
void to_json(Platform::JSON& j, const InstantDetails& d);

} // namespace Persistence
