#pragma once

#include <cstdint>
#include <optional>
#include <tuple>

#include "CorePersistence/Records/Record.h"

namespace CorePersistence {

// The one-row version record of table "appConfiguration" that every record
// database carries.
struct AppConfiguration {
    std::optional<std::int64_t> id;
    std::uint64_t version = 0;

    static constexpr const char* databaseTableName = "appConfiguration";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* version = "version";
    };
    static auto databaseColumns() {
        return std::tuple{column(Columns::id, &AppConfiguration::id),
                          column(Columns::version, &AppConfiguration::version)};
    }
    bool operator==(const AppConfiguration&) const = default;
};

} // namespace CorePersistence
