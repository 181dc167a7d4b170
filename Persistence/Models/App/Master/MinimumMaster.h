#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/Date.h"

namespace Persistence {

// A light read-only projection of a master row, read in bulk (table "master").
struct MinimumMaster {
    std::optional<std::int64_t> id;
    std::string externalId;
    std::string internalUuid;
    std::optional<Platform::Date> captureDate;
    std::optional<std::string> masterPath;
    std::optional<std::string> originalName;
    std::optional<std::int64_t> instantId;
    std::optional<std::int64_t> metadataId;

    // Fresh identifiers and the default instant.
    MinimumMaster();

    static constexpr const char* databaseTableName = "master";
    static auto databaseColumns() {
        using CorePersistence::column;
        using M = MinimumMaster;
        return std::tuple{column("id", &M::id),
                          column("externalId", &M::externalId),
                          column("internalUuid", &M::internalUuid),
                          column("captureDate", &M::captureDate),
                          column("masterPath", &M::masterPath),
                          column("originalName", &M::originalName),
                          column("instantId", &M::instantId),
                          column("metadataId", &M::metadataId)};
    }

    std::optional<std::string> fileName() const;
    std::optional<std::string> displayName() const;
};

void to_json(Platform::JSON& j, const MinimumMaster& m);
void from_json(const Platform::JSON& j, MinimumMaster& m);

} // namespace Persistence
