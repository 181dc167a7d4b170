#pragma once

// How a version's last-edit snapshot is read from the catalog database (the
// five representation columns, then its master's external id, by position)
// and built from what a catalog reader delivers.

#include <cstddef>
#include <optional>
#include <string>

#include "CorePersistence/Database/Row.h"
#include "Persistence/Models/App/Association.h"
#include "Persistence/Models/App/Master/LastMasterEdit.h"

namespace Persistence::LastRepresentationEdits {

// Positions of the six columns of a row.
struct IndexesColumns {
    static constexpr std::size_t id = 0, externalId = 1, lastEditedDate = 2, lastMetadataSyncDate = 3,
                                 changeTag = 4, masterExternalId = 5;
};
struct Columns {
    static constexpr const char* masterExternalId = "masterExternalId";
};
inline constexpr const char* databaseTableName = "representation";

// The five selected representation columns, qualified by the table name.
std::string selectionSQL();
// The belongs-to association of the representation to its master.
const Association& master();
// A request that yields the six columns for every representation.
std::string requestSQL();

// Fewer than six columns, or no text at 1 or 5, fails.
LastRepresentationEdit decode(const CorePersistence::Row& row);

// A version as a catalog reader delivers it, with its editable state when it has one.
struct VersionDefinition {
    std::string identifier;
    std::string masterIdentifier;
    std::optional<Platform::Date> lastEditedDate;
    struct Editable {
        std::optional<Platform::Date> lastMetadataSyncDate;
        std::optional<std::int64_t> changeTag;
    };
    std::optional<Editable> editable;
};
LastRepresentationEdit fromVersion(const VersionDefinition& version);

} // namespace Persistence::LastRepresentationEdits
