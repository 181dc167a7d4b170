#pragma once

// The capture-date index row of a representation (table
// "representationDates"): the date with its UTC Gregorian year, month and day
// and its Julian date, so that browsing and filtering by date use plain columns.

#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

struct Representation;

struct RepresentationDates {
    std::optional<std::int64_t> representationId;
    std::optional<std::int64_t> sourceId;
    std::optional<Platform::Date> captureDate;
    std::optional<std::int64_t> captureYearDate;
    std::optional<std::int64_t> captureMonthDate;
    std::optional<std::int64_t> captureDayDate;
    std::optional<double> julianDate;

    // The row of a capture date; callers that only want the derived values
    // pass -1 for both ids.
    static RepresentationDates make(Platform::Date captureDate, std::optional<std::int64_t> sourceId,
                                    std::optional<std::int64_t> representationId);
    // None when the representation has no capture date.
    static std::optional<RepresentationDates> make(const Representation& representation);
    // Seconds since 1970 / 86400 + 2440587.5, as SQLite's julianday gives it.
    static double julianDateOf(Platform::Date date);

    static constexpr const char* databaseTableName = "representationDates";
    struct Columns {
        static constexpr const char* representationId = "representationId";
        static constexpr const char* sourceId = "sourceId";
        static constexpr const char* captureDate = "captureDate";
        static constexpr const char* captureYearDate = "captureYearDate";
        static constexpr const char* captureMonthDate = "captureMonthDate";
        static constexpr const char* captureDayDate = "captureDayDate";
        static constexpr const char* julianDate = "julianDate";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using D = RepresentationDates;
        return std::tuple{column(Columns::representationId, &D::representationId),
                          column(Columns::sourceId, &D::sourceId),
                          column(Columns::captureDate, &D::captureDate),
                          column(Columns::captureYearDate, &D::captureYearDate),
                          column(Columns::captureMonthDate, &D::captureMonthDate),
                          column(Columns::captureDayDate, &D::captureDayDate),
                          column(Columns::julianDate, &D::julianDate)};
    }
    static std::vector<std::string> databasePrimaryKey() { return {"representationId"}; }

    struct Associations {
        static const Association& representation();
        static const Association& source();
        static const Association& volume();
    };

    // Rows of a representation are equal by its id; rows without one are
    // equal only when every field is, so unsaved rows never collapse into one.
    friend bool operator==(const RepresentationDates& a, const RepresentationDates& b) {
        if (a.representationId || b.representationId)
            return a.representationId == b.representationId;
        return a.sourceId == b.sourceId && a.captureDate == b.captureDate && a.captureYearDate == b.captureYearDate &&
               a.captureMonthDate == b.captureMonthDate && a.captureDayDate == b.captureDayDate &&
               a.julianDate == b.julianDate;
    }
};

void to_json(Platform::JSON& j, const RepresentationDates& d);
void from_json(const Platform::JSON& j, RepresentationDates& d);

} // namespace Persistence

template <> struct std::hash<Persistence::RepresentationDates> {
    std::size_t operator()(const Persistence::RepresentationDates& d) const noexcept {
        return d.representationId ? std::hash<std::int64_t>()(*d.representationId) : 0;
    }
};
