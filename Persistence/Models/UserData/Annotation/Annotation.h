#pragma once

// The user's own values for one representation (user-data table
// "annotation"), which replace the catalog's wherever they are present.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "CorePersistence/Database/Row.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/CaptureDate/CaptureDateValue.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

// Positions of the columns in the record's selection.
enum class AnnotationColumnIndex {
    internalUUID,
    externalUUID,
    sourceUUID,
    timeStamp,
    versionName,
    title,
    caption,
    rights,
    creator,
    usageTerms,
    rating,
    favorite,
    colorTag,
    flagStatus,
    isTrashed,
    longitude,
    latitude,
    altitude,
    cityName,
    adminName,
    countryName,
    captureDate,
    captureDateOffset,
    captureDateTimeZoneID,
    originalCaptureDate,
    originalCaptureDateOffset,
    originalCaptureDateTimeZoneID,
};
std::optional<AnnotationColumnIndex> annotationColumnIndex(std::int64_t raw);

struct Annotation {
    std::string internalUUID;
    std::string externalUUID;
    std::string sourceUUID;
    Platform::Date timeStamp{};
    std::optional<std::string> versionName;
    std::optional<std::string> title;
    std::optional<std::string> caption;
    std::optional<std::string> rights;
    std::optional<std::string> creator;
    std::optional<std::string> usageTerms;
    std::optional<std::int64_t> rating;
    std::optional<bool> favorite;
    std::optional<std::int64_t> colorTag;
    std::optional<std::int64_t> flagStatus;
    std::optional<bool> isTrashed;
    std::optional<double> longitude;
    std::optional<double> latitude;
    std::optional<double> altitude;
    std::optional<std::string> cityName;
    std::optional<std::string> adminName;
    std::optional<std::string> countryName;
    std::optional<Platform::Date> captureDate;
    std::optional<std::int64_t> captureDateOffset;
    std::optional<std::string> captureDateTimeZoneID;
    std::optional<Platform::Date> originalCaptureDate;
    std::optional<std::int64_t> originalCaptureDateOffset;
    std::optional<std::string> originalCaptureDateTimeZoneID;

    // The schema makes it "annotation"; table names compare without case.
    static constexpr const char* databaseTableName = "Annotation";
    static std::vector<std::string> databasePrimaryKey() { return {"internalUUID"}; }
    static auto databaseColumns() {
        using CorePersistence::column;
        using A = Annotation;
        return std::tuple{column("internalUUID", &A::internalUUID),
                          column("externalUUID", &A::externalUUID),
                          column("sourceUUID", &A::sourceUUID),
                          column("timeStamp", &A::timeStamp),
                          column("versionName", &A::versionName),
                          column("title", &A::title),
                          column("caption", &A::caption),
                          column("rights", &A::rights),
                          column("creator", &A::creator),
                          column("usageTerms", &A::usageTerms),
                          column("rating", &A::rating),
                          column("favorite", &A::favorite),
                          column("colorTag", &A::colorTag),
                          column("flagStatus", &A::flagStatus),
                          column("isTrashed", &A::isTrashed),
                          column("longitude", &A::longitude),
                          column("latitude", &A::latitude),
                          column("altitude", &A::altitude),
                          column("cityName", &A::cityName),
                          column("adminName", &A::adminName),
                          column("countryName", &A::countryName),
                          column("captureDate", &A::captureDate),
                          column("captureDateOffset", &A::captureDateOffset),
                          column("captureDateTimeZoneID", &A::captureDateTimeZoneID),
                          column("originalCaptureDate", &A::originalCaptureDate),
                          column("originalCaptureDateOffset", &A::originalCaptureDateOffset),
                          column("originalCaptureDateTimeZoneID", &A::originalCaptureDateTimeZoneID)};
    }
    // The 27 columns in field order, quoted.
    static std::string databaseSelection();
    // By position: 21 columns at least; the capture-date fields only from a
    // row of 27 or more.
    static Annotation decode(const CorePersistence::Row& row);

    Annotation() = default;
    // A new annotation, stamped now, without capture-date correction.
    Annotation(std::string internalUUID, std::string externalUUID, std::string sourceUUID,
               std::optional<std::string> versionName, std::optional<std::string> title,
               std::optional<std::string> caption, std::optional<std::string> rights,
               std::optional<std::string> creator, std::optional<std::string> usageTerms,
               std::optional<std::int64_t> rating, std::optional<bool> favorite,
               std::optional<std::int64_t> colorTag, std::optional<std::int64_t> flagStatus,
               std::optional<bool> isTrashed, std::optional<double> longitude, std::optional<double> latitude,
               std::optional<double> altitude, std::optional<std::string> cityName,
               std::optional<std::string> adminName, std::optional<std::string> countryName);

    const std::string& entityUuid() const { return internalUUID; }
    // No override apart from the trash mark.
    bool isEmptyIgnoringTrash() const;
    bool inTrash() const { return isTrashed.value_or(false); }

    // The first correction keeps what the representation showed before it.
    void applyCaptureDate(const CaptureDateValue& value, const std::optional<CaptureDateValue>& original);
    void clearCaptureDate();
};

// The keyed form: the four required fields always, the others when present.
void to_json(Platform::JSON& j, const Annotation& annotation);
void from_json(const Platform::JSON& j, Annotation& annotation);

} // namespace Persistence
