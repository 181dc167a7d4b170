#pragma once

// Lookup rows shared by EXIF and IPTC rows (camera maker, model and lens,
// ISO value, city, country, location, postal code), and the GPS fix of one
// EXIF row. A lookup row holds one distinct value; writers find it by value
// and insert it only when missing (findOrInsert), inside their transaction.
// The value columns' UNIQUE ... ON CONFLICT REPLACE would otherwise delete
// the older row and null every reference to it.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Records/Record.h"

namespace Persistence {

// Declares a lookup record: id + one value column, equal by value alone.
#define QUILLO_LOOKUP_RECORD(Type, table, Value, field)                                                      \
    struct Type {                                                                                            \
        std::optional<std::int64_t> id;                                                                      \
        Value field{};                                                                                       \
        static constexpr const char* databaseTableName = table;                                              \
        static constexpr const char* valueColumn = #field;                                                   \
        struct Columns {                                                                                     \
            static constexpr const char* id = "id";                                                          \
            static constexpr const char* field = #field;                                                     \
        };                                                                                                   \
        static auto databaseColumns() {                                                                      \
            return std::tuple{CorePersistence::column(Columns::id, &Type::id),                               \
                              CorePersistence::column(Columns::field, &Type::field)};                        \
        }                                                                                                    \
        const Value& lookupValue() const { return field; }                                                   \
        friend bool operator==(const Type& a, const Type& b) { return a.field == b.field; }                  \
    };

QUILLO_LOOKUP_RECORD(CameraMaker, "cameraMaker", std::string, maker)
QUILLO_LOOKUP_RECORD(CameraModel, "cameraModel", std::string, model)
QUILLO_LOOKUP_RECORD(CameraLens, "cameraLens", std::string, name)
QUILLO_LOOKUP_RECORD(ISO, "iso", std::int64_t, value)
QUILLO_LOOKUP_RECORD(City, "city", std::string, name)
QUILLO_LOOKUP_RECORD(Country, "country", std::string, name)
QUILLO_LOOKUP_RECORD(Location, "location", std::string, name)
QUILLO_LOOKUP_RECORD(PostalCode, "postalCode", std::string, code)

#undef QUILLO_LOOKUP_RECORD

// A maker record with the text trimmed of tabs and space separators (line
// breaks stay); none without text.
std::optional<CameraMaker> makeCameraMaker(const std::optional<std::string>& maker);
// A model or lens record with the text unchanged; none without text.
std::optional<CameraModel> makeCameraModel(const std::optional<std::string>& model);
std::optional<CameraLens> makeCameraLens(const std::optional<std::string>& name);
std::optional<ISO> makeISO(std::optional<std::int64_t> value);

// The stored row whose value equals the record's (SQL equality), or the
// record inserted without any conflict clause; the result carries its id.
template <typename T> T findOrInsert(CorePersistence::Database& db, T record) {
    auto found = CorePersistence::fetchOneWhere<T>(
        db, std::string("WHERE ") + CorePersistence::quoteIdentifier(T::valueColumn) + " = ?",
        CorePersistence::arguments(record.lookupValue()));
    if (found)
        return *found;
    record.id.reset();
    CorePersistence::insert(db, record);
    return record;
}

// The id of the row for an optional record; none for none.
template <typename T>
std::optional<std::int64_t> findOrInsertId(CorePersistence::Database& db, const std::optional<T>& record) {
    if (!record)
        return std::nullopt;
    return findOrInsert(db, *record).id;
}

// The GPS group of the catalog metadata model: magnitudes with references.
struct ExifGPS {
    enum class LatitudeRef { N, S };
    enum class LongitudeRef { E, W };
    enum class ImgDirectionRef { T, M };

    std::optional<double> _longitude;
    std::optional<double> _latitude;
    std::optional<LongitudeRef> _longitudeRef;
    std::optional<LatitudeRef> _latitudeRef;
    std::optional<double> _imgDirection;
    std::optional<ImgDirectionRef> _imgDirectionRef;
    std::optional<double> altitude;

    ExifGPS() = default;
    // From signed coordinates: magnitudes with the reference of their sign,
    // the direction brought into one turn with reference T.
    ExifGPS(std::optional<double> latitude, std::optional<double> longitude, std::optional<double> altitude,
            std::optional<double> imgDirection);
    std::optional<double> longitude() const;
    std::optional<double> latitude() const;
};

// The GPS fix of one EXIF row (table "gps"): signed coordinates; equal by
// externalId alone.
struct GPS {
    std::optional<std::int64_t> id;
    std::string externalId;
    std::optional<double> longitude;
    std::optional<double> latitude;
    std::optional<double> altitude;
    std::optional<double> imgDirection;
    std::optional<std::string> imgDirectionRef;
    std::optional<std::int64_t> geoCodeId;

    static std::optional<GPS> make(std::string externalId, const std::optional<ExifGPS>& exifGPS);
    ExifGPS exifGPS() const;

    static constexpr const char* databaseTableName = "gps";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* externalId = "externalId";
        static constexpr const char* longitude = "longitude";
        static constexpr const char* latitude = "latitude";
        static constexpr const char* altitude = "altitude";
        static constexpr const char* imgDirection = "imgDirection";
        static constexpr const char* imgDirectionRef = "imgDirectionRef";
        static constexpr const char* geoCodeId = "geoCodeId";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        return std::tuple{column(Columns::id, &GPS::id),
                          column(Columns::externalId, &GPS::externalId),
                          column(Columns::longitude, &GPS::longitude),
                          column(Columns::latitude, &GPS::latitude),
                          column(Columns::altitude, &GPS::altitude),
                          column(Columns::imgDirection, &GPS::imgDirection),
                          column(Columns::imgDirectionRef, &GPS::imgDirectionRef),
                          column(Columns::geoCodeId, &GPS::geoCodeId)};
    }
    friend bool operator==(const GPS& a, const GPS& b) { return a.externalId == b.externalId; }
};

} // namespace Persistence
