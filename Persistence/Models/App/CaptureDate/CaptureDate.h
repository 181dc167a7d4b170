#pragma once

// A representation paired with its capture date and source (table
// "captureDate"). Requests filter on `Columns`, whose first column is named
// representationId while the record writes its id under "id".

#include <cstdint>
#include <optional>
#include <tuple>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

struct CaptureDate {
    std::optional<std::int64_t> id;
    Platform::Date captureDate{};
    std::optional<std::int64_t> sourceId;

    static constexpr const char* databaseTableName = "captureDate";
    struct Columns {
        static constexpr const char* representationId = "representationId";
        static constexpr const char* captureDate = "captureDate";
        static constexpr const char* sourceId = "sourceId";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        return std::tuple{column("id", &CaptureDate::id), column("captureDate", &CaptureDate::captureDate),
                          column("sourceId", &CaptureDate::sourceId)};
    }
    // Writes the three columns and copies nothing back.
    void insert(CorePersistence::Database& db) const;

    struct Associations {
        static const Association& source();
        static const Association& volume();
    };

    // Stored records are equal by id. Unsaved ones never collapse into one:
    // they are equal only when every field is.
    friend bool operator==(const CaptureDate& a, const CaptureDate& b) {
        if (a.id || b.id)
            return a.id == b.id;
        return a.captureDate == b.captureDate && a.sourceId == b.sourceId;
    }
};

void to_json(Platform::JSON& j, const CaptureDate& c);
void from_json(const Platform::JSON& j, CaptureDate& c);

} // namespace Persistence
