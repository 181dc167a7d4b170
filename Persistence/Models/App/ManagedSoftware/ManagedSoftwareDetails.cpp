#include "Persistence/Models/App/ManagedSoftware/ManagedSoftwareDetails.h"

#include "Platform/Foundation/JSON.h"

namespace Persistence {

using CorePersistence::arguments;
using CorePersistence::Database;

ManagedSoftwareDetails::ManagedSoftwareDetails(ManagedSoftware::Software software) {
    ManagedSoftware fresh(software);
    uuid = fresh.uuid;
    this->software = software;
}

ManagedSoftwareDetails::ManagedSoftwareDetails(const ManagedSoftware& software, std::vector<Source> sources)
    : id(software.id), uuid(software.uuid), software(software.software), sources(std::move(sources)) {}

std::vector<Source> sources(Database& db, const ManagedSoftware& software) {
    if (!software.id)
        return {};
    return CorePersistence::fetchAllSQL<Source>(
        db,
        "SELECT \"source\".* FROM \"managedSoftwareSources\" JOIN \"source\" ON \"source\".\"id\" = "
        "\"managedSoftwareSources\".\"sourceId\" WHERE \"managedSoftwareSources\".\"managedSoftwareId\" = ? "
        "ORDER BY \"managedSoftwareSources\".rowid",
        arguments(*software.id));
}

std::optional<Source> source(Database& db, const ManagedSoftwareSources& link) {
    return CorePersistence::fetchOne<Source>(db, link.sourceId);
}

std::vector<ManagedSoftwareDetails> ManagedSoftwareDetails::fetchAll(Database& db) {
    std::vector<ManagedSoftwareDetails> all;
    for (const auto& software : CorePersistence::fetchAll<ManagedSoftware>(db, "ORDER BY \"id\""))
        all.emplace_back(software, Persistence::sources(db, software));
    return all;
}

std::optional<Source> ManagedSoftwareDetails::workfolderSource() const {
    for (const auto& s : sources)
        if (s.sourceSubType == SourceSubType::Workfolder)
            return s;
    return std::nullopt;
}

std::optional<std::string> ManagedSoftwareDetails::workfolderURL() const {
    if (auto s = workfolderSource())
        return s->url;
    return std::nullopt;
}

std::vector<Source> ManagedSoftwareDetails::hiddenManagedSources() const {
    std::vector<Source> hidden;
    for (const auto& s : sources)
        if (s.sourceSubType == SourceSubType::HiddenManagedSource)
            hidden.push_back(s);
    return hidden;
}

void to_json(nlohmann::json& j, const ManagedSoftwareDetails& d) {
    j = nlohmann::json::object();
    Platform::encodeIfPresent(j, "id", d.id);
    j["uuid"] = d.uuid;
    j["software"] = d.software;
    j["sources"] = d.sources;
}

void from_json(const nlohmann::json& j, ManagedSoftwareDetails& d) {
    d.id = Platform::decodeIfPresent<std::int64_t>(j, "id");
    d.uuid = j.at("uuid").get<std::string>();
    d.software = j.at("software").get<ManagedSoftware::Software>();
    d.sources = j.at("sources").get<std::vector<Source>>();
}

} // namespace Persistence
