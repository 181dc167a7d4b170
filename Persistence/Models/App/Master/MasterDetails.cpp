#include "Persistence/Models/App/Master/MasterDetails.h"

#include <map>

#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/JoinedRows.h"

namespace Persistence {

using CorePersistence::quoteIdentifier;
using CorePersistence::Row;

std::optional<std::string> MasterDetails::fullPath() const {
    if (!volume || !pathLocation || !master.masterPath)
        return master.masterPath;
    auto root = FileURL::path(volume->url);
    return appendingPathComponent(
        appendingPathComponent(root ? root->string() : volume->url, pathLocation->relativePath),
        *master.masterPath);
}

std::string MasterDetails::selectionSQL() {
    return Master::databaseSelection() + ", " +
           qualifiedColumns("volume", CorePersistence::columnNames<Volume>()) + ", " +
           qualifiedColumns("pathLocation", CorePersistence::columnNames<PathLocation>());
}

std::string MasterDetails::joinsSQL() {
    return " LEFT JOIN \"volume\" ON \"volume\".\"id\" = \"master\".\"volumeId\" LEFT JOIN \"pathLocation\" "
           "ON "
           "\"pathLocation\".\"id\" = \"master\".\"locationId\"";
}

std::vector<Row::ScopeRange> MasterDetails::scopes() {
    const std::size_t own = Master::selectedColumns().size();
    const std::size_t volume = CorePersistence::columnNames<Volume>().size();
    return {{"volume", own, volume},
            {"pathLocation", own + volume, CorePersistence::columnNames<PathLocation>().size()}};
}

MasterDetails
MasterDetails::decode(const Row& row,
                      const std::optional<std::vector<RepresentationDetails>>& representationsDetails) {
    if (!representationsDetails)
        throw CorePersistence::RowDecodingError("master details need the versions attached under "
                                                "\"representationsDetails\"");
    MasterDetails d;
    d.master = Master::decode(row);
    d.representationsDetails = *representationsDetails;
    d.volume = joinedRecord<Volume>(row, "volume");
    d.pathLocation = joinedRecord<PathLocation>(row, "pathLocation");
    return d;
}

std::vector<MasterDetails> MasterDetails::fetchAll(CorePersistence::Database& db, const std::string& where,
                                                   const CorePersistence::StatementArguments& arguments,
                                                   RepresentationDetails::Request versions) {
    std::vector<Row> rows;
    std::string sql = "SELECT " + selectionSQL() + " FROM \"master\"" + joinsSQL();
    if (!where.empty())
        sql += " WHERE " + where;
    const auto ranges = scopes();
    db.forEachRow(sql, arguments, [&](const Row& row) { rows.push_back(row.withScopes(ranges)); });

    std::map<std::int64_t, std::vector<RepresentationDetails>> byMaster;
    std::vector<std::int64_t> ids;
    for (const auto& row : rows)
        if (auto id = row.get<std::optional<std::int64_t>>(std::size_t(0)))
            ids.push_back(*id);
    for (std::size_t start = 0; start < ids.size(); start += 500) {
        std::string marks;
        auto request = versions;
        request.arguments.clear();
        for (std::size_t i = start; i < std::min(ids.size(), start + 500); ++i) {
            marks += marks.empty() ? "?" : ", ?";
            request.arguments.push_back(CorePersistence::toDatabaseValue(ids[i]));
        }
        request.where = "\"representation\".\"masterId\" IN (" + marks + ")";
        for (auto& details : RepresentationDetails::fetchAll(db, request))
            byMaster[*details.representation.masterId].push_back(std::move(details));
    }
    std::vector<MasterDetails> out;
    for (const auto& row : rows) {
        auto id = row.get<std::optional<std::int64_t>>(std::size_t(0));
        std::vector<RepresentationDetails> attached;
        if (id)
            if (auto it = byMaster.find(*id); it != byMaster.end())
                attached = it->second;
        out.push_back(decode(row, attached));
    }
    return out;
}

void to_json(Platform::JSON& j, const MasterDetails& d) {
    j = Platform::JSON::object();
    j["master"] = d.master;
    j["representationsDetails"] = d.representationsDetails;
    Platform::encodeIfPresent(j, "volume", d.volume);
    Platform::encodeIfPresent(j, "pathLocation", d.pathLocation);
}

void from_json(const Platform::JSON& j, MasterDetails& d) {
    for (const char* key : {"master", "representationsDetails"})
        if (!j.contains(key))
            throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound,
                                          std::string("missing key ") + key);
    MasterDetails r;
    r.master = j.at("master").get<Master>();
    r.representationsDetails = j.at("representationsDetails").get<std::vector<RepresentationDetails>>();
    r.volume = Platform::decodeIfPresent<Volume>(j, "volume");
    r.pathLocation = Platform::decodeIfPresent<PathLocation>(j, "pathLocation");
    d = std::move(r);
}

std::vector<RepresentationDetails> InstantDetails::representationsDetails() const {
    std::vector<RepresentationDetails> all;
    for (const auto& m : mastersDetails)
        all.insert(all.end(), m.representationsDetails.begin(), m.representationsDetails.end());
    return all;
}

void to_json(Platform::JSON& j, const InstantDetails& d) {
    j = Platform::JSON::object();
    j["instant"] = d.instant;
    j["mastersDetails"] = d.mastersDetails;
}

} // namespace Persistence
