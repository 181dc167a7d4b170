#include "Persistence/Models/App/CaptureDate/CaptureDate.h"

#include "Persistence/Models/App/KeyedCoding.h"

namespace Persistence {

void CaptureDate::insert(CorePersistence::Database& db) const {
    db.execute("INSERT INTO \"captureDate\" (\"id\", \"captureDate\", \"sourceId\") VALUES (?, ?, ?)",
               CorePersistence::arguments(id, captureDate, sourceId));
}

const Association& CaptureDate::Associations::source() {
    static const Association a = Association::belongsTo("source", "source", "sourceId");
    return a;
}

const Association& CaptureDate::Associations::volume() {
    static const Association a =
        Association::through("volume", source(), Association::belongsTo("volume", "volume", "volumeId"));
    return a;
}

void to_json(Platform::JSON& j, const CaptureDate& c) {
    j = keyedJSON(c);
}

void from_json(const Platform::JSON& j, CaptureDate& c) {
    c = fromKeyedJSON<CaptureDate>(j);
}

} // namespace Persistence
