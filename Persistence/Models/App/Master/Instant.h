#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Persistence/Models/App/Metadata/CatalogEnums.h"

namespace Persistence {

// A group of masters shot together, shown as one item with one poster
// version (table "instant").
struct Instant {
    enum class Status { pristine = 0, noThumbnail = 1, valid = 2, needValidation = 3 };
    static std::optional<Status> statusFromRaw(std::int64_t raw);

    // The instant of every master not grouped yet; it exists from the creation of the catalog.
    static constexpr std::int64_t defaultInstantId = -1;
    // Stands for "make a new instant" in detection results; never stored.
    static constexpr std::int64_t newInstantPlaceholderId = -2;
    static Instant defaultInstant() { return {defaultInstantId, Status::valid, std::nullopt}; }
    static Instant newInstantPlaceholder() { return {newInstantPlaceholderId, Status::valid, std::nullopt}; }

    std::optional<std::int64_t> id;
    Status status = Status::pristine;
    std::optional<std::string> posterUuid;

    bool isDefaultInstant() const { return id == defaultInstantId; }
    bool isNewInstantPlaceholder() const { return id == newInstantPlaceholderId; }

    static constexpr const char* databaseTableName = "instant";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* status = "status";
        static constexpr const char* posterUuid = "posterUuid";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        return std::tuple{column(Columns::id, &Instant::id), column(Columns::status, &Instant::status),
                          column(Columns::posterUuid, &Instant::posterUuid)};
    }
    bool operator==(const Instant&) const = default;

    struct Associations {
        // The version shown as poster (representation.internalUuid = posterUuid); key "representation".
        static const Association& poster();
        // Key "masters".
        static const Association& masters();
        // Every version of every master of the instant; key "representations".
        static const Association& representations();
    };
};

// Updates the instant's row; an absent poster leaves the stored one as it is.
void updateInstant(CorePersistence::Database& db, const Instant& instant);

void to_json(Platform::JSON& j, const Instant& instant);
void from_json(const Platform::JSON& j, Instant& instant);

} // namespace Persistence

template <>
struct CorePersistence::DatabaseValueConvertible<Persistence::Instant::Status>
    : CorePersistence::CheckedIntegerEnumConvertible<Persistence::Instant::Status,
                                                     Persistence::Instant::statusFromRaw> {};
