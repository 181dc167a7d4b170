#pragma once

// The joined read model of one representation: the record with whichever
// related parts a request joins (metadata details, master path details, date
// row) or prefetches (folder and keyword ids, face rows). Never stored.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorePersistence/Database/Database.h"
#include "CorePersistence/Database/Row.h"
#include "Persistence/Models/App/Metadata/MetadataDetails.h"
#include "Persistence/Models/App/Representation/PathDetails.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Representation/RepresentationDates.h"
#include "Persistence/Models/App/Representation/RepresentationLinks.h"

namespace Persistence {

struct RepresentationDetails {
    Representation representation;
    std::optional<MetadataDetails> metadataDetails;
    std::optional<PathDetails> masterPathDetails;
    std::optional<std::set<std::int64_t>> parentsNodesIds;
    std::optional<std::set<std::int64_t>> parentsKeywordsIds;
    std::optional<RepresentationDates> representationDates;
    std::optional<std::set<std::int64_t>> ancestorsNodesIds;
    std::optional<std::set<std::int64_t>> ancestorsKeywordsIds;
    std::optional<std::vector<RepresentationFace>> representationFaces;
    std::optional<std::set<std::optional<std::int64_t>>> albumsIds;

    RepresentationDetails() = default;
    // From parts: both ancestor sets empty, no album ids.
    RepresentationDetails(Representation representation, std::optional<MetadataDetails> metadataDetails,
                          std::optional<PathDetails> masterPathDetails,
                          std::optional<std::set<std::int64_t>> parentsNodesIds,
                          std::optional<std::set<std::int64_t>> parentsKeywordsIds,
                          std::optional<RepresentationDates> representationDates,
                          std::optional<std::vector<RepresentationFace>> representationFaces);

    std::optional<std::filesystem::path> masterUrl() const;

    // Which parts a request joins (optionally or required) and prefetches.
    struct Request {
        enum class Join { none, optional, required };
        Join metadataDetails = Join::none;
        Join masterPathDetails = Join::none;
        Join representationDates = Join::none;
        bool parentsNodesIds = false;
        bool parentsKeywordsIds = false;
        bool representationFaces = false;
        // A condition on the representation table (alias "representation").
        std::string where;
        CorePersistence::StatementArguments arguments;

        Request& includingParentsNodesIds() {
            parentsNodesIds = true;
            return *this;
        }
        Request& includingParentsKeywordsIds() {
            parentsKeywordsIds = true;
            return *this;
        }
        Request& includingRepresentationFaces() {
            representationFaces = true;
            return *this;
        }
        // The SELECT of the joined parts, and the scopes of its rows.
        std::string sql() const;
        std::vector<CorePersistence::Row::ScopeRange> scopes() const;
    };

    // The prefetched rows by key ("parentsNodesIds", "parentsKeywordsIds",
    // "representationFaces"); a key that is missing leaves its part absent.
    using Prefetched = std::map<std::string, std::vector<CorePersistence::Row>>;
    // The joined parts come from the row's scopes "metadataDetails",
    // "masterPathDetails" and "representationDates".
    static RepresentationDetails decode(const CorePersistence::Row& row, const Prefetched& prefetched = {});

    static std::vector<RepresentationDetails> fetchAll(CorePersistence::Database& db, const Request& request);
};

void to_json(Platform::JSON& j, const RepresentationDetails& d);
void from_json(const Platform::JSON& j, RepresentationDetails& d);

// A representation with its metadata row, from one joined row whose scope
// "metadata" holds the metadata's columns.
struct RepresentationWithMetadata {
    Representation representation;
    Metadata metadata;

    static std::string requestSQL();
    static std::vector<CorePersistence::Row::ScopeRange> scopes();
    static RepresentationWithMetadata decode(const CorePersistence::Row& row);
};

void from_json(const Platform::JSON& j, RepresentationWithMetadata& r);

} // namespace Persistence
