#pragma once

// Records of the companion-link tables of the user-data database beside the
// photo links and detections (ZelmoAnalysisResult.h).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

struct ZelmoTaxon {
    std::string scientificName;
    std::optional<std::string> rank;
    std::optional<std::int64_t> nodeId;
    std::optional<std::string> gbif;
    std::optional<std::string> inat;
    std::optional<std::string> ebird;
    std::optional<std::string> wikidata;
    std::optional<std::string> lineage;
    std::optional<std::string> names;
    std::optional<std::string> taxonomyVersion;

    ZelmoTaxon() = default;
    ZelmoTaxon(std::string scientificName, std::optional<std::string> rank, std::optional<std::int64_t> nodeId,
               std::optional<std::string> gbif, std::optional<std::string> inat, std::optional<std::string> ebird,
               std::optional<std::string> wikidata, std::optional<std::string> lineage,
               std::optional<std::string> names, std::optional<std::string> taxonomyVersion)
        : scientificName(std::move(scientificName)), rank(std::move(rank)), nodeId(nodeId), gbif(std::move(gbif)),
          inat(std::move(inat)), ebird(std::move(ebird)), wikidata(std::move(wikidata)), lineage(std::move(lineage)),
          names(std::move(names)), taxonomyVersion(std::move(taxonomyVersion)) {}
    // The common names become a compact JSON object with its keys sorted.
    ZelmoTaxon(std::string scientificName, const std::map<std::string, std::string>& commonNames,
               std::optional<std::string> rank, std::optional<std::string> taxonomyVersion);
    // The languages whose common names are kept: "en", "fr", "es", "de", "ja".
    static const std::vector<std::string>& nameLanguages();
    // The common names by language; an unreadable document gives none.
    std::map<std::string, std::string> nameMap() const;

    struct Columns {
        static constexpr const char* scientificName = "sci_name";
    };
    std::size_t hash() const;
    static constexpr const char* databaseTableName = "zelmo_taxon";
    static std::vector<std::string> databasePrimaryKey() { return {"sci_name"}; }
    static auto databaseColumns() {
        using CorePersistence::column;
        using T = ZelmoTaxon;
        return std::tuple{column("sci_name", &T::scientificName),
                          column("rank", &T::rank),
                          column("node_id", &T::nodeId),
                          column("gbif", &T::gbif),
                          column("inat", &T::inat),
                          column("ebird", &T::ebird),
                          column("wikidata", &T::wikidata),
                          column("lineage", &T::lineage),
                          column("names", &T::names),
                          column("taxonomy_version", &T::taxonomyVersion)};
    }
    bool operator==(const ZelmoTaxon&) const = default;
};

// A source of ours linked to a catalog of the companion application.
struct ZelmoSourceLink {
    std::string quilloSourceUuid;
    std::string zelmoCatalog;
    std::optional<std::string> zelmoKind;
    Platform::Date linkedAt{};

    struct Columns {
        static constexpr const char* quilloSourceUuid = "quillo_source_uuid";
    };
    std::size_t hash() const;
    static constexpr const char* databaseTableName = "zelmo_source";
    static std::vector<std::string> databasePrimaryKey() { return {"quillo_source_uuid"}; }
    static auto databaseColumns() {
        using CorePersistence::column;
        using S = ZelmoSourceLink;
        return std::tuple{column("quillo_source_uuid", &S::quilloSourceUuid),
                          column("zelmo_catalog", &S::zelmoCatalog), column("zelmo_kind", &S::zelmoKind),
                          column("linked_at", &S::linkedAt)};
    }
    bool operator==(const ZelmoSourceLink&) const = default;
};

// Change-log position of one companion installation.
struct ZelmoCursor {
    std::string installId;
    std::int64_t lastSequence = 0;
    bool resynchronizationPending = false;

    struct Columns {
        static constexpr const char* installId = "install_id";
    };
    std::size_t hash() const;
    static constexpr const char* databaseTableName = "zelmo_cursor";
    static std::vector<std::string> databasePrimaryKey() { return {"install_id"}; }
    static auto databaseColumns() {
        using CorePersistence::column;
        using C = ZelmoCursor;
        return std::tuple{column("install_id", &C::installId), column("last_seq", &C::lastSequence),
                          column("resync_pending", &C::resynchronizationPending)};
    }
    bool operator==(const ZelmoCursor&) const = default;
};

// A pairing of a representation and a companion photo that must not be linked again.
struct ZelmoLinkBlacklistEntry {
    std::string representationUuid;
    std::string installId;
    std::string photoId;

    struct Columns {
        static constexpr const char* representationUuid = "representation_uuid";
        static constexpr const char* installId = "install_id";
        static constexpr const char* photoId = "photo_id";
    };
    std::size_t hash() const;
    static constexpr const char* databaseTableName = "zelmo_link_blacklist";
    static std::vector<std::string> databasePrimaryKey() {
        return {"representation_uuid", "install_id", "photo_id"};
    }
    static auto databaseColumns() {
        using CorePersistence::column;
        using B = ZelmoLinkBlacklistEntry;
        return std::tuple{column("representation_uuid", &B::representationUuid),
                          column("install_id", &B::installId), column("photo_id", &B::photoId)};
    }
    bool operator==(const ZelmoLinkBlacklistEntry&) const = default;
};

// One representation waiting to be sent to the companion application.
struct ZelmoOutboxEntry {
    enum class State { pending, sending, sent, failed };
    static std::string toString(State state);
    static std::optional<State> stateFromString(std::string_view text);
    static const std::array<State, 4>& allStates();

    std::string representationUuid;
    std::optional<std::string> runId;
    State state = State::pending;
    std::int64_t attempts = 0;
    std::optional<std::string> lastError;
    std::optional<Platform::Date> nextAttemptAt;
    Platform::Date enqueuedAt{};

    struct Columns {
        static constexpr const char* representationUuid = "representation_uuid";
        static constexpr const char* runId = "run_id";
        static constexpr const char* state = "state";
        static constexpr const char* nextAttemptAt = "next_attempt_at";
        static constexpr const char* enqueuedAt = "enqueued_at";
    };
    std::size_t hash() const;
    static constexpr const char* databaseTableName = "zelmo_outbox";
    static std::vector<std::string> databasePrimaryKey() { return {"representation_uuid"}; }
    static auto databaseColumns() {
        using CorePersistence::column;
        using O = ZelmoOutboxEntry;
        return std::tuple{column("representation_uuid", &O::representationUuid),
                          column("run_id", &O::runId),
                          column("state", &O::state),
                          column("attempts", &O::attempts),
                          column("last_error", &O::lastError),
                          column("next_attempt_at", &O::nextAttemptAt),
                          column("enqueued_at", &O::enqueuedAt)};
    }
    bool operator==(const ZelmoOutboxEntry&) const = default;
};

} // namespace Persistence

template <>
struct CorePersistence::DatabaseValueConvertible<Persistence::ZelmoOutboxEntry::State>
    : CorePersistence::TextEnumConvertible<Persistence::ZelmoOutboxEntry::State,
                                           Persistence::ZelmoOutboxEntry::toString,
                                           Persistence::ZelmoOutboxEntry::stateFromString> {};
