#include "Persistence/Models/App/SourceEvents/SourceIngestionEvent.h"

#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

SourceIngestionEvent::SourceIngestionEvent(std::optional<std::int64_t> sourceId, Platform::Date date,
                                           SourceIngestionStatus status, std::optional<std::string> fingerprint)
    : date(date), status(status), sourceId(sourceId), fingerprint(std::move(fingerprint)) {}

const Association& SourceIngestionEvent::source() {
    static const Association association = Association::belongsTo("source", "source", "sourceId");
    return association;
}

std::vector<SourceIngestionEvent> SourceIngestionEvent::fetchForSource(CorePersistence::Database& db,
                                                                       const std::string& sourceInternalUuid) {
    return CorePersistence::fetchAllSQL<SourceIngestionEvent>(
        db,
        "SELECT \"sourceIngestionEvent\".* FROM \"sourceIngestionEvent\"" +
            source().joinSQL("sourceIngestionEvent", true) +
            " WHERE \"source\".\"internalUuid\" = ? ORDER BY \"sourceIngestionEvent\".\"id\"",
        CorePersistence::arguments(sourceInternalUuid));
}

std::string SourceIngestionEvent::description() const {
    const std::string rule = "----------------------";
    std::string text = rule + "\n[SourceIngestionEvent]\nSource  ";
    text += sourceId ? std::to_string(*sourceId) : std::string("unknown");
    text += "\nDate    " + Platform::DateText::format(date, "yyyy-MM-dd HH:mm:ss '+0000'", Platform::TimeZone::utc());
    text += "\nStatus  " + SourceIngestionStatuses::text(status);
    text += "\n" + rule;
    return text;
}

void to_json(nlohmann::json& j, const SourceIngestionEvent& e) {
    j = nlohmann::json::object();
    Platform::encodeIfPresent(j, "id", e.id);
    j["date"] = e.date;
    j["status"] = static_cast<std::int64_t>(e.status);
    Platform::encodeIfPresent(j, "sourceId", e.sourceId);
    Platform::encodeIfPresent(j, "fingerprint", e.fingerprint);
}

void from_json(const nlohmann::json& j, SourceIngestionEvent& e) {
    e.id = Platform::decodeIfPresent<std::int64_t>(j, "id");
    e.date = j.at("date").get<Platform::Date>();
    auto status = SourceIngestionStatuses::fromRawValue(j.at("status").get<std::int64_t>());
    if (!status)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      "source ingestion event: unknown status " + j.at("status").dump());
    e.status = *status;
    e.sourceId = Platform::decodeIfPresent<std::int64_t>(j, "sourceId");
    e.fingerprint = Platform::decodeIfPresent<std::string>(j, "fingerprint");
}

} // namespace Persistence
