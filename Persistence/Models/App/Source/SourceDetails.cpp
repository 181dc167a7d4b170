#include "Persistence/Models/App/Source/SourceDetails.h"

namespace Persistence {

SourceDetails::SourceDetails(Source source)
    : source(std::move(source)), mastersDetails(std::vector<MasterDetails>{}) {}

SourceDetails::SourceDetails(Source source, std::vector<Node> nodes, std::vector<Keyword> keywords,
                             std::vector<Face> faces, std::optional<std::vector<MasterDetails>> mastersDetails)
    : source(std::move(source)), nodes(std::move(nodes)), keywords(std::move(keywords)), faces(std::move(faces)),
      mastersDetails(std::move(mastersDetails)) {}

namespace {

template <typename T> std::vector<T> carriedRows(const SourceDetails::Carried& carried, const char* key) {
    auto it = carried.find(key);
    if (it == carried.end())
        throw CorePersistence::RowDecodingError(std::string("source details need the rows of \"") + key + "\"");
    std::vector<T> out;
    for (const auto& row : it->second)
        out.push_back(CorePersistence::decodeRecord<T>(row));
    return out;
}

void requireKeys(const Platform::JSON& j) {
    for (const char* key : {"source", "nodes", "keywords", "faces"})
        if (!j.contains(key))
            throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound, std::string("missing key ") + key);
}

} // namespace

SourceDetails SourceDetails::decode(const CorePersistence::Row& sourceRow, const Carried& carried,
                                    const std::optional<std::vector<MasterDetails>>& mastersDetails) {
    return SourceDetails(CorePersistence::decodeRecord<Source>(sourceRow), carriedRows<Node>(carried, Columns::nodes),
                         carriedRows<Keyword>(carried, Columns::keywords), carriedRows<Face>(carried, Columns::faces),
                         mastersDetails);
}

void to_json(Platform::JSON& j, const SourceDetails& d) {
    j = Platform::JSON::object();
    j["source"] = d.source;
    j["nodes"] = d.nodes;
    j["keywords"] = d.keywords;
    j["faces"] = d.faces;
    if (d.mastersDetails)
        j["mastersDetails"] = *d.mastersDetails;
}

void from_json(const Platform::JSON& j, SourceDetails& d) {
    requireKeys(j);
    SourceDetails r(j.at("source").get<Source>(), j.at("nodes").get<std::vector<Node>>(),
                    j.at("keywords").get<std::vector<Keyword>>(), j.at("faces").get<std::vector<Face>>(),
                    Platform::decodeIfPresent<std::vector<MasterDetails>>(j, "mastersDetails"));
    d = std::move(r);
}

} // namespace Persistence
