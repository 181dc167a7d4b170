#include "Persistence/Models/App/Representation/RepresentationDates.h"

#include "Persistence/Models/App/KeyedCoding.h"
#include "Persistence/Models/App/Representation/Representation.h"

namespace Persistence {

double RepresentationDates::julianDateOf(Platform::Date date) {
    return Platform::timeIntervalSince1970(date) / 86400.0 + 2440587.5;
}

RepresentationDates RepresentationDates::make(Platform::Date captureDate, std::optional<std::int64_t> sourceId,
                                              std::optional<std::int64_t> representationId) {
    // Always the UTC calendar: the parts never depend on the machine's zone.
    const auto fields = Platform::utcDateTime(captureDate);
    RepresentationDates d;
    d.representationId = representationId;
    d.sourceId = sourceId;
    d.captureDate = captureDate;
    d.captureYearDate = fields.year;
    d.captureMonthDate = fields.month;
    d.captureDayDate = fields.day;
    d.julianDate = julianDateOf(captureDate);
    return d;
}

std::optional<RepresentationDates> RepresentationDates::make(const Representation& representation) {
    if (!representation.captureDate)
        return std::nullopt;
    return make(*representation.captureDate, representation.sourceId, representation.id);
}

const Association& RepresentationDates::Associations::representation() {
    static const Association a = Association::belongsTo("representation", "representation", "representationId");
    return a;
}

const Association& RepresentationDates::Associations::source() {
    static const Association a = Association::belongsTo("source", "source", "sourceId");
    return a;
}

const Association& RepresentationDates::Associations::volume() {
    static const Association a =
        Association::through("volume", source(), Association::belongsTo("volume", "volume", "volumeId"));
    return a;
}

void to_json(Platform::JSON& j, const RepresentationDates& d) {
    j = keyedJSON(d);
}

void from_json(const Platform::JSON& j, RepresentationDates& d) {
    d = fromKeyedJSON<RepresentationDates>(j);
}

} // namespace Persistence
