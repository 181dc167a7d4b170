#include "Persistence/Models/UserData/Annotation/Annotation.h"

#include <chrono>

#include "CorePersistence/Database/Database.h"
#include "Persistence/Models/App/KeyedCoding.h"

namespace Persistence {

using CorePersistence::Row;

std::optional<AnnotationColumnIndex> annotationColumnIndex(std::int64_t raw) {
    if (raw < 0 || raw > 26)
        return std::nullopt;
    return static_cast<AnnotationColumnIndex>(raw);
}

std::string Annotation::databaseSelection() {
    static const std::string selection = [] {
        std::string out;
        for (const auto& name : CorePersistence::columnNames<Annotation>())
            out += (out.empty() ? "" : ", ") + CorePersistence::quoteIdentifier(name);
        return out;
    }();
    return selection;
}

Annotation Annotation::decode(const Row& row) {
    using I = AnnotationColumnIndex;
    if (row.count() < 21)
        throw CorePersistence::RowDecodingError("An annotation row needs 21 columns, it has " +
                                                std::to_string(row.count()));
    auto at = [&](I i) { return static_cast<std::size_t>(i); };
    Annotation a;
    a.internalUUID = row.get<std::string>(at(I::internalUUID));
    a.externalUUID = row.get<std::string>(at(I::externalUUID));
    a.sourceUUID = row.get<std::string>(at(I::sourceUUID));
    a.timeStamp = row.get<Platform::Date>(at(I::timeStamp));
    a.versionName = row.get<std::optional<std::string>>(at(I::versionName));
    a.title = row.get<std::optional<std::string>>(at(I::title));
    a.caption = row.get<std::optional<std::string>>(at(I::caption));
    a.rights = row.get<std::optional<std::string>>(at(I::rights));
    a.creator = row.get<std::optional<std::string>>(at(I::creator));
    a.usageTerms = row.get<std::optional<std::string>>(at(I::usageTerms));
    a.rating = row.get<std::optional<std::int64_t>>(at(I::rating));
    a.favorite = row.get<std::optional<bool>>(at(I::favorite));
    a.colorTag = row.get<std::optional<std::int64_t>>(at(I::colorTag));
    a.flagStatus = row.get<std::optional<std::int64_t>>(at(I::flagStatus));
    a.isTrashed = row.get<std::optional<bool>>(at(I::isTrashed));
    a.longitude = row.get<std::optional<double>>(at(I::longitude));
    a.latitude = row.get<std::optional<double>>(at(I::latitude));
    a.altitude = row.get<std::optional<double>>(at(I::altitude));
    a.cityName = row.get<std::optional<std::string>>(at(I::cityName));
    a.adminName = row.get<std::optional<std::string>>(at(I::adminName));
    a.countryName = row.get<std::optional<std::string>>(at(I::countryName));
    // Queries written before the capture-date columns select 21.
    if (row.count() < 27)
        return a;
    a.captureDate = row.get<std::optional<Platform::Date>>(at(I::captureDate));
    a.captureDateOffset = row.get<std::optional<std::int64_t>>(at(I::captureDateOffset));
    a.captureDateTimeZoneID = row.get<std::optional<std::string>>(at(I::captureDateTimeZoneID));
    a.originalCaptureDate = row.get<std::optional<Platform::Date>>(at(I::originalCaptureDate));
    a.originalCaptureDateOffset = row.get<std::optional<std::int64_t>>(at(I::originalCaptureDateOffset));
    a.originalCaptureDateTimeZoneID =
        row.get<std::optional<std::string>>(at(I::originalCaptureDateTimeZoneID));
    return a;
}

Annotation::Annotation(std::string internalUUID, std::string externalUUID, std::string sourceUUID,
                       std::optional<std::string> versionName, std::optional<std::string> title,
                       std::optional<std::string> caption, std::optional<std::string> rights,
                       std::optional<std::string> creator, std::optional<std::string> usageTerms,
                       std::optional<std::int64_t> rating, std::optional<bool> favorite,
                       std::optional<std::int64_t> colorTag, std::optional<std::int64_t> flagStatus,
                       std::optional<bool> isTrashed, std::optional<double> longitude,
                       std::optional<double> latitude, std::optional<double> altitude,
                       std::optional<std::string> cityName, std::optional<std::string> adminName,
                       std::optional<std::string> countryName)
    : internalUUID(std::move(internalUUID)), externalUUID(std::move(externalUUID)),
      sourceUUID(std::move(sourceUUID)), timeStamp(Platform::now()),
      versionName(std::move(versionName)), title(std::move(title)), caption(std::move(caption)),
      rights(std::move(rights)), creator(std::move(creator)), usageTerms(std::move(usageTerms)),
      rating(rating), favorite(favorite), colorTag(colorTag), flagStatus(flagStatus), isTrashed(isTrashed),
      longitude(longitude), latitude(latitude), altitude(altitude), cityName(std::move(cityName)),
      adminName(std::move(adminName)), countryName(std::move(countryName)) {}

bool Annotation::isEmptyIgnoringTrash() const {
    return !versionName && !title && !caption && !rights && !creator && !usageTerms && !rating && !favorite &&
           !colorTag && !flagStatus && !longitude && !latitude && !altitude && !cityName && !adminName &&
           !countryName && !captureDate;
}

void Annotation::applyCaptureDate(const CaptureDateValue& value,
                                  const std::optional<CaptureDateValue>& original) {
    if (!captureDate) {
        originalCaptureDate = original ? std::optional<Platform::Date>(original->date) : std::nullopt;
        originalCaptureDateOffset = original ? original->offset : std::nullopt;
        originalCaptureDateTimeZoneID = original ? original->timeZoneID : std::nullopt;
    }
    captureDate = value.date;
    captureDateOffset = value.offset;
    captureDateTimeZoneID = value.timeZoneID;
}

void Annotation::clearCaptureDate() {
    captureDate.reset();
    captureDateOffset.reset();
    captureDateTimeZoneID.reset();
}

void to_json(Platform::JSON& j, const Annotation& annotation) {
    j = keyedJSON(annotation);
}

void from_json(const Platform::JSON& j, Annotation& annotation) {
    annotation = fromKeyedJSON<Annotation>(j);
}

} // namespace Persistence
