#include "Persistence/Models/App/ThumbnailState/RepresentationThumbnail.h"

#include "Persistence/Models/App/KeyedCoding.h"

namespace Persistence {

std::optional<RepresentationThumbnail> RepresentationThumbnail::fetch(CorePersistence::Database& db,
                                                                      const std::string& internalUuid) {
    auto row = db.fetchOne("SELECT \"representation\".\"id\", \"representation\".\"sourceId\", "
                           "\"representation\".\"internalUuid\", "
                           "\"representation\".\"thumbnailComputationStatus\", "
                           "\"representation\".\"thumbnailFingerPrint\", \"representation\".\"pixelWidth\", "
                           "\"representation\".\"pixelHeight\", \"source\".\"internalUuid\" AS \"sourceUuid\" "
                           "FROM \"representation\" "
                           "JOIN \"source\" ON \"source\".\"id\" = \"representation\".\"sourceId\" "
                           "WHERE \"representation\".\"internalUuid\" = ? LIMIT 1",
                           CorePersistence::arguments(internalUuid));
    if (!row)
        return std::nullopt;
    return CorePersistence::decodeRecord<RepresentationThumbnail>(*row);
}

void to_json(nlohmann::json& j, const RepresentationThumbnail& t) {
    j = keyedJSON(t);
}

void from_json(const nlohmann::json& j, RepresentationThumbnail& t) {
    t = fromKeyedJSON<RepresentationThumbnail>(j);
}

} // namespace Persistence
