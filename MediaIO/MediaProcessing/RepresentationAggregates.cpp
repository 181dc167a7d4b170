#include "MediaIO/MediaProcessing/RepresentationAggregates.h"

#include <nlohmann/json.hpp>

#include "CorePersistence/Database/Row.h"
#include "Persistence/Models/App/FileURL.h"

namespace MediaProcessing {

GeneratePreviewAggregate GeneratePreviewAggregate::decode(const CorePersistence::Row& row) {
    GeneratePreviewAggregate aggregate;
    aggregate.uuid = row.get<std::string>("uuid");
    aggregate.externalId = row.get<std::optional<std::string>>("externalId");
    aggregate.sourceId = row.get<std::optional<std::int64_t>>("sourceId");
    if (auto url = row.get<std::optional<std::string>>("sourceURL"))
        aggregate.sourceURL = Persistence::FileURL::path(*url).value_or(std::filesystem::path(*url));
    return aggregate;
}

void to_json(Platform::JSON& j, const GeneratePreviewAggregate& a) {
    j = Platform::JSON::object();
    j["uuid"] = a.uuid;
    if (a.externalId)
        j["externalId"] = *a.externalId;
    if (a.sourceId)
        j["sourceId"] = *a.sourceId;
    if (a.sourceURL)
        j["sourceURL"] = Persistence::FileURL::text(*a.sourceURL);
}

void from_json(const Platform::JSON& j, GeneratePreviewAggregate& a) {
    a.uuid = j.at("uuid").get<std::string>();
    auto text = [&j](const char* key) -> std::optional<std::string> {
        if (!j.contains(key) || j.at(key).is_null())
            return std::nullopt;
        return j.at(key).get<std::string>();
    };
    a.externalId = text("externalId");
    a.sourceId = j.contains("sourceId") && !j.at("sourceId").is_null()
                     ? std::optional<std::int64_t>(j.at("sourceId").get<std::int64_t>())
                     : std::nullopt;
    if (auto url = text("sourceURL"))
        a.sourceURL = Persistence::FileURL::path(*url).value_or(std::filesystem::path(*url));
    else
        a.sourceURL.reset();
}

} // namespace MediaProcessing
