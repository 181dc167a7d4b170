#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

using CorePersistence::column;

// The configuration payload of one source (table "sourceConfiguration").
struct SourceConfiguration {
    std::optional<std::int64_t> id;
    std::string sourceUuid;
    std::string payload;
    Platform::Date createdAt{};
    Platform::Date updatedAt{};

    static constexpr const char* databaseTableName = "sourceConfiguration";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* sourceUuid = "sourceUuid";
        static constexpr const char* payload = "payload";
        static constexpr const char* createdAt = "createdAt";
        static constexpr const char* updatedAt = "updatedAt";
    };
    static auto databaseColumns() {
        return std::tuple{column(Columns::id, &SourceConfiguration::id),
                          column(Columns::sourceUuid, &SourceConfiguration::sourceUuid),
                          column(Columns::payload, &SourceConfiguration::payload),
                          column(Columns::createdAt, &SourceConfiguration::createdAt),
                          column(Columns::updatedAt, &SourceConfiguration::updatedAt)};
    }
    bool operator==(const SourceConfiguration&) const = default;
};

// A requested change of a source's configuration (table "sourceConfigurationChangeOrder").
struct SourceConfigurationChangeOrder {
    enum class Status { pending, inProgress, applied, dismissed };
    static std::string toString(Status status);
    static std::optional<Status> statusFromString(std::string_view text);

    std::optional<std::int64_t> id;
    std::string uuid;
    std::string sourceUuid;
    std::optional<std::string> previousPayload;
    std::string targetPayload;
    Status status = Status::pending;
    std::optional<std::string> note;
    Platform::Date createdAt{};
    Platform::Date updatedAt{};
    std::optional<Platform::Date> appliedAt;
    std::optional<Platform::Date> dismissedAt;
    std::optional<std::string> dismissedReason;

    static constexpr const char* databaseTableName = "sourceConfigurationChangeOrder";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* uuid = "uuid";
        static constexpr const char* sourceUuid = "sourceUuid";
        static constexpr const char* previousPayload = "previousPayload";
        static constexpr const char* targetPayload = "targetPayload";
        static constexpr const char* status = "status";
        static constexpr const char* note = "note";
        static constexpr const char* createdAt = "createdAt";
        static constexpr const char* updatedAt = "updatedAt";
        static constexpr const char* appliedAt = "appliedAt";
        static constexpr const char* dismissedAt = "dismissedAt";
        static constexpr const char* dismissedReason = "dismissedReason";
    };
    static auto databaseColumns() {
        using O = SourceConfigurationChangeOrder;
        return std::tuple{column(Columns::id, &O::id),
                          column(Columns::uuid, &O::uuid),
                          column(Columns::sourceUuid, &O::sourceUuid),
                          column(Columns::previousPayload, &O::previousPayload),
                          column(Columns::targetPayload, &O::targetPayload),
                          column(Columns::status, &O::status),
                          column(Columns::note, &O::note),
                          column(Columns::createdAt, &O::createdAt),
                          column(Columns::updatedAt, &O::updatedAt),
                          column(Columns::appliedAt, &O::appliedAt),
                          column(Columns::dismissedAt, &O::dismissedAt),
                          column(Columns::dismissedReason, &O::dismissedReason)};
    }
    bool operator==(const SourceConfigurationChangeOrder&) const = default;
};

// Keyed forms: the id and optional values only when present, the status as its text.
void to_json(Platform::JSON& j, SourceConfigurationChangeOrder::Status status);
void from_json(const Platform::JSON& j, SourceConfigurationChangeOrder::Status& status);
void to_json(Platform::JSON& j, const SourceConfiguration& configuration);
void from_json(const Platform::JSON& j, SourceConfiguration& configuration);
void to_json(Platform::JSON& j, const SourceConfigurationChangeOrder& order);
void from_json(const Platform::JSON& j, SourceConfigurationChangeOrder& order);

} // namespace Persistence

namespace CorePersistence {
template <> struct DatabaseValueConvertible<Persistence::SourceConfigurationChangeOrder::Status> {
    using Status = Persistence::SourceConfigurationChangeOrder::Status;
    static DatabaseValue toDatabaseValue(Status s) {
        return DatabaseValue(
            DatabaseValue::Storage(Persistence::SourceConfigurationChangeOrder::toString(s)));
    }
    static Status fromDatabaseValue(const DatabaseValue& v) {
        auto s = Persistence::SourceConfigurationChangeOrder::statusFromString(
            DatabaseValueConvertible<std::string>::fromDatabaseValue(v));
        if (!s)
            throwConversionError(v, "change order status");
        return *s;
    }
};
} // namespace CorePersistence
