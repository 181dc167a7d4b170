#include "Persistence/Models/App/Representation/RepresentationDetails.h"
#include "Persistence/Models/App/JoinedRows.h"

#include <algorithm>

namespace Persistence {

using CorePersistence::quoteIdentifier;
using CorePersistence::Row;

namespace {

using Join = RepresentationDetails::Request::Join;

std::size_t metadataDetailsWidth() {
    auto scopes = MetadataDetails::scopes(0);
    return scopes.back().start + scopes.back().count;
}

std::string joinKeyword(Join join) {
    return join == Join::required ? " JOIN " : " LEFT JOIN ";
}

// The representation ids of the rows, for the prefetch queries.
std::string idList(const std::vector<RepresentationDetails>& details,
                   CorePersistence::StatementArguments& args) {
    std::string marks;
    for (const auto& d : details)
        if (d.representation.id) {
            marks += marks.empty() ? "?" : ", ?";
            args.push_back(CorePersistence::toDatabaseValue(*d.representation.id));
        }
    return marks;
}

// Prefetches the (representationId, value) rows of one part for every row.
void prefetch(CorePersistence::Database& db, std::vector<RepresentationDetails>& details,
              const std::string& select, const std::string& key,
              std::map<std::int64_t, RepresentationDetails::Prefetched>& byId) {
    for (auto& d : details)
        if (d.representation.id)
            byId[*d.representation.id][key];
    for (std::size_t start = 0; start < details.size(); start += 500) {
        std::vector<RepresentationDetails> chunk(details.begin() + start,
                                                 details.begin() + std::min(details.size(), start + 500));
        CorePersistence::StatementArguments args;
        auto marks = idList(chunk, args);
        if (marks.empty())
            continue;
        db.forEachRow(select + " IN (" + marks + ")", args, [&](const Row& row) {
            auto id = row.get<std::int64_t>(std::size_t(0));
            byId[id][key].push_back(Row{{row.columnNames()[1], row.value(std::size_t(1))}});
        });
    }
}

std::set<std::int64_t> idsOf(const std::vector<Row>& rows) {
    std::set<std::int64_t> ids;
    for (const auto& r : rows)
        if (!r.value(std::size_t(0)).isNull())
            ids.insert(r.get<std::int64_t>(std::size_t(0)));
    return ids;
}

void applyPrefetched(RepresentationDetails& d, const RepresentationDetails::Prefetched& prefetched) {
    if (auto it = prefetched.find("parentsNodesIds"); it != prefetched.end())
        d.parentsNodesIds = idsOf(it->second);
    if (auto it = prefetched.find("parentsKeywordsIds"); it != prefetched.end())
        d.parentsKeywordsIds = idsOf(it->second);
    if (auto it = prefetched.find("representationFaces"); it != prefetched.end()) {
        // Each prefetched row holds the face id alone.
        std::vector<RepresentationFace> faces;
        for (const auto& r : it->second) {
            RepresentationFace face;
            face.faceId = r.get<std::optional<std::int64_t>>(std::size_t(0));
            faces.push_back(face);
        }
        d.representationFaces = faces;
    }
}

} // namespace

RepresentationDetails::RepresentationDetails(
    Representation representation, std::optional<MetadataDetails> metadataDetails,
    std::optional<PathDetails> masterPathDetails, std::optional<std::set<std::int64_t>> parentsNodesIds,
    std::optional<std::set<std::int64_t>> parentsKeywordsIds,
    std::optional<RepresentationDates> representationDates,
    std::optional<std::vector<RepresentationFace>> representationFaces)
    : representation(std::move(representation)), metadataDetails(std::move(metadataDetails)),
      masterPathDetails(std::move(masterPathDetails)), parentsNodesIds(std::move(parentsNodesIds)),
      parentsKeywordsIds(std::move(parentsKeywordsIds)), representationDates(std::move(representationDates)),
      ancestorsNodesIds(std::set<std::int64_t>{}), ancestorsKeywordsIds(std::set<std::int64_t>{}),
      representationFaces(std::move(representationFaces)) {}

std::optional<std::filesystem::path> RepresentationDetails::masterUrl() const {
    if (!masterPathDetails)
        return std::nullopt;
    return masterPathDetails->url();
}

std::string RepresentationDetails::Request::sql() const {
    std::string select = Representation::databaseSelection();
    std::string joins;
    if (metadataDetails != Join::none) {
        select += ", " + MetadataDetails::selectionSQL();
        joins += joinKeyword(metadataDetails) +
                 "\"metadata\" ON \"metadata\".\"id\" = \"representation\".\"metadataId\"" +
                 MetadataDetails::joinsSQL();
    }
    if (masterPathDetails != Join::none) {
        select += ", " + PathDetails::selectionSQL("masterPathDetails", "masterPathDetails_");
        joins += joinKeyword(masterPathDetails) +
                 "\"master\" AS \"masterPathDetails\" ON \"masterPathDetails\".\"id\" = "
                 "\"representation\".\"masterId\"" +
                 PathDetails::joinsSQL("masterPathDetails", "masterPathDetails_");
    }
    if (representationDates != Join::none) {
        select += ", " + qualifiedColumns("representationDates",
                                          CorePersistence::columnNames<RepresentationDates>());
        joins += joinKeyword(representationDates) +
                 "\"representationDates\" ON \"representationDates\".\"representationId\" = "
                 "\"representation\".\"id\"";
    }
    std::string sql = "SELECT " + select + " FROM \"representation\"" + joins;
    if (!where.empty())
        sql += " WHERE " + where;
    return sql;
}

std::vector<Row::ScopeRange> RepresentationDetails::Request::scopes() const {
    std::vector<Row::ScopeRange> ranges;
    std::size_t at = Representation::Columns::all().size();
    if (metadataDetails != Join::none) {
        ranges.push_back({"metadataDetails", at, metadataDetailsWidth()});
        at += metadataDetailsWidth();
    }
    if (masterPathDetails != Join::none) {
        ranges.push_back({"masterPathDetails", at, PathDetails::width()});
        at += PathDetails::width();
    }
    if (representationDates != Join::none)
        ranges.push_back(
            {"representationDates", at, CorePersistence::columnNames<RepresentationDates>().size()});
    return ranges;
}

RepresentationDetails RepresentationDetails::decode(const Row& row, const Prefetched& prefetched) {
    RepresentationDetails d;
    d.representation = Representation::decode(row);
    if (row.hasScope("metadataDetails")) {
        auto part = row.scope("metadataDetails");
        if (!part.allNull())
            d.metadataDetails = MetadataDetails::decode(part.withScopes(MetadataDetails::scopes(0)));
    }
    if (row.hasScope("masterPathDetails")) {
        auto part = row.scope("masterPathDetails");
        if (!part.allNull())
            d.masterPathDetails = PathDetails::decode(part);
    }
    if (row.hasScope("representationDates")) {
        auto part = row.scope("representationDates");
        if (!part.allNull())
            d.representationDates = CorePersistence::decodeRecord<RepresentationDates>(part);
    }
    applyPrefetched(d, prefetched);
    return d;
}

std::vector<RepresentationDetails> RepresentationDetails::fetchAll(CorePersistence::Database& db,
                                                                   const Request& request) {
    std::vector<RepresentationDetails> details;
    const auto scopes = request.scopes();
    db.forEachRow(request.sql(), request.arguments,
                  [&](const Row& row) { details.push_back(decode(row.withScopes(scopes))); });
    std::map<std::int64_t, Prefetched> byId;
    if (request.parentsNodesIds)
        prefetch(db, details,
                 "SELECT \"representationNode\".\"representationId\", \"node\".\"id\" FROM "
                 "\"representationNode\" JOIN "
                 "\"node\" ON \"node\".\"id\" = \"representationNode\".\"nodeId\" WHERE "
                 "\"representationNode\".\"representationId\"",
                 "parentsNodesIds", byId);
    if (request.parentsKeywordsIds)
        prefetch(
            db, details,
            "SELECT \"representationKeyword\".\"representationId\", \"keyword\".\"id\" FROM "
            "\"representationKeyword\" JOIN \"keyword\" ON \"keyword\".\"id\" = "
            "\"representationKeyword\".\"keywordId\" WHERE \"representationKeyword\".\"representationId\"",
            "parentsKeywordsIds", byId);
    if (request.representationFaces)
        prefetch(
            db, details,
            "SELECT \"representationId\", \"faceId\" FROM \"representationFace\" WHERE \"representationId\"",
            "representationFaces", byId);
    for (auto& d : details) {
        if (!d.representation.id)
            continue;
        auto it = byId.find(*d.representation.id);
        if (it == byId.end())
            continue;
        applyPrefetched(d, it->second);
    }
    return details;
}

namespace {
template <typename T> void putIfPresent(Platform::JSON& j, const char* key, const std::optional<T>& value) {
    if (value)
        j[key] = *value;
}
} // namespace

void to_json(Platform::JSON& j, const RepresentationDetails& d) {
    j = Platform::JSON::object();
    j["representation"] = d.representation;
    putIfPresent(j, "metadataDetails", d.metadataDetails);
    putIfPresent(j, "masterPathDetails", d.masterPathDetails);
    putIfPresent(j, "parentsNodesIds", d.parentsNodesIds);
    putIfPresent(j, "parentsKeywordsIds", d.parentsKeywordsIds);
    putIfPresent(j, "representationDates", d.representationDates);
    putIfPresent(j, "ancestorsNodesIds", d.ancestorsNodesIds);
    putIfPresent(j, "ancestorsKeywordsIds", d.ancestorsKeywordsIds);
    putIfPresent(j, "representationFaces", d.representationFaces);
    putIfPresent(j, "albumsIds", d.albumsIds);
}

void from_json(const Platform::JSON& j, RepresentationDetails& d) {
    if (!j.contains("representation"))
        throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound,
                                      "missing key representation");
    RepresentationDetails r;
    r.representation = j.at("representation").get<Representation>();
    r.metadataDetails = Platform::decodeIfPresent<MetadataDetails>(j, "metadataDetails");
    r.masterPathDetails = Platform::decodeIfPresent<PathDetails>(j, "masterPathDetails");
    r.parentsNodesIds = Platform::decodeIfPresent<std::set<std::int64_t>>(j, "parentsNodesIds");
    r.parentsKeywordsIds = Platform::decodeIfPresent<std::set<std::int64_t>>(j, "parentsKeywordsIds");
    r.representationDates = Platform::decodeIfPresent<RepresentationDates>(j, "representationDates");
    r.ancestorsNodesIds = Platform::decodeIfPresent<std::set<std::int64_t>>(j, "ancestorsNodesIds");
    r.ancestorsKeywordsIds = Platform::decodeIfPresent<std::set<std::int64_t>>(j, "ancestorsKeywordsIds");
    r.representationFaces =
        Platform::decodeIfPresent<std::vector<RepresentationFace>>(j, "representationFaces");
    r.albumsIds = Platform::decodeIfPresent<std::set<std::optional<std::int64_t>>>(j, "albumsIds");
    d = std::move(r);
}

std::string RepresentationWithMetadata::requestSQL() {
    return "SELECT " + Representation::databaseSelection() + ", " +
           qualifiedColumns("metadata", CorePersistence::columnNames<Metadata>()) +
           " FROM \"representation\" JOIN \"metadata\" ON \"metadata\".\"id\" = "
           "\"representation\".\"metadataId\"";
}

std::vector<Row::ScopeRange> RepresentationWithMetadata::scopes() {
    return {
        {"metadata", Representation::Columns::all().size(), CorePersistence::columnNames<Metadata>().size()}};
}

RepresentationWithMetadata RepresentationWithMetadata::decode(const Row& row) {
    if (!row.hasScope("metadata"))
        throw CorePersistence::RowDecodingError(
            "a representation with metadata needs the scope \"metadata\"");
    auto metadata = row.scope("metadata");
    if (metadata.allNull())
        throw CorePersistence::RowDecodingError("the row has no metadata");
    return {Representation::decode(row), Metadata::decode(metadata)};
}

void from_json(const Platform::JSON& j, RepresentationWithMetadata& r) {
    if (!j.contains("representation") || !j.contains("metadata"))
        throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound,
                                      "a representation with metadata needs both keys");
    r.representation = j.at("representation").get<Representation>();
    r.metadata = j.at("metadata").get<Metadata>();
}

} // namespace Persistence
