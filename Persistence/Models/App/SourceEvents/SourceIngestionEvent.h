#pragma once

// One step reached by an ingestion of a source (table "sourceIngestionEvent"):
// the rows form each source's ingestion history.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

struct SourceIngestionEvent {
    std::optional<std::int64_t> id;
    Platform::Date date{};
    SourceIngestionStatus status = SourceIngestionStatus::pristine;
    std::optional<std::int64_t> sourceId;
    std::optional<std::string> fingerprint;

    SourceIngestionEvent() = default;
    SourceIngestionEvent(std::optional<std::int64_t> sourceId, Platform::Date date, SourceIngestionStatus status,
                         std::optional<std::string> fingerprint);

    static constexpr const char* databaseTableName = "sourceIngestionEvent";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* date = "date";
        static constexpr const char* status = "status";
        static constexpr const char* sourceId = "sourceId";
        static constexpr const char* fingerprint = "fingerprint";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using E = SourceIngestionEvent;
        return std::tuple{column(Columns::id, &E::id), column(Columns::date, &E::date),
                          column(Columns::status, &E::status), column(Columns::sourceId, &E::sourceId),
                          column(Columns::fingerprint, &E::fingerprint)};
    }

    // To the source by sourceId.
    static const Association& source();
    // Every event of the source with that internal uuid, oldest row first.
    static std::vector<SourceIngestionEvent> fetchForSource(CorePersistence::Database& db,
                                                            const std::string& sourceInternalUuid);

    // Six lines: a rule, "[SourceIngestionEvent]", Source, Date (UTC) and
    // Status, each label eight characters wide, and a rule.
    std::string description() const;

    friend bool operator==(const SourceIngestionEvent&, const SourceIngestionEvent&) = default;
};

// Keyed form: id, sourceId and fingerprint only when set; the status as its raw value.
void to_json(nlohmann::json& j, const SourceIngestionEvent& e);
void from_json(const nlohmann::json& j, SourceIngestionEvent& e);

} // namespace Persistence
