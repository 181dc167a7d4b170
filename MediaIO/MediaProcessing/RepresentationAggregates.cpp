/*
 * Converts the aggregates between database rows, objects and JSON. Writing leaves an empty
 * optional out, and reading takes a missing key and a null alike as empty, so an aggregate keeps
 * its absent fields through a round trip. Keys that must be there throw when they are missing. The
 * preview's source location passes through FileURL in both directions, while the metadata
 * aggregate leaves its records to their own JSON conversions.
 */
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
    // When FileURL::path yields nothing, the column's text itself becomes the path, so a non-null
    // URL column always gives a sourceURL.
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

// The target may already hold values, so each optional is either assigned or emptied; nothing from
// an earlier read survives. A missing uuid throws from at().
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

namespace {

template <typename T> void putOptional(Platform::JSON& j, const char* key, const std::optional<T>& value) {
    if (value)
        j[key] = *value;
}

// Only a missing key or a null counts as absent; a value of the wrong type throws from get instead
// of reading as empty.
template <typename T> std::optional<T> takeOptional(const Platform::JSON& j, const char* key) {
    if (!j.contains(key) || j.at(key).is_null())
        return std::nullopt;
    return j.at(key).get<T>();
}

// A missing key is an error, but an empty array gives an empty vector, which is what to_json
// writes for a representation without keywords or faces.
template <typename T> std::vector<T> takeRequiredList(const Platform::JSON& j, const char* key) {
    if (!j.contains(key))
        throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound,
                                      std::string("No value associated with key ") + key);
    std::vector<T> values;
    for (const auto& element : j.at(key))
        values.push_back(element.get<T>());
    return values;
}

} // namespace

void to_json(Platform::JSON& j, const RepresentationMetadataAggregate& a) {
    j = Platform::JSON::object();
    j["representation"] = a.representation;
    putOptional(j, "master", a.master);
    putOptional(j, "metadataDetails", a.metadataDetails);
    putOptional(j, "masterPathDetails", a.masterPathDetails);
    // Three states are kept apart: no source writes no key, a source without a uuid writes an
    // empty object, and a source with one writes {"sourceUUID": ...}. The reader restores the same
    // three.
    if (a.sourceMinimum) {
        auto source = Platform::JSON::object();
        if (a.sourceMinimum->sourceUUID)
            source["sourceUUID"] = *a.sourceMinimum->sourceUUID;
        j["sourceMinimum"] = source;
    }
    j["keywords"] = a.keywords;
    j["faces"] = a.faces;
    putOptional(j, "annotation", a.annotation);
    putOptional(j, "panoramaAnnotation", a.panoramaAnnotation);
    putOptional(j, "annotationKeywords", a.annotationKeywords);
    putOptional(j, "annotationFaces", a.annotationFaces);
}

// Fields are overwritten one after the other, so a throw at "faces", for example, leaves the
// earlier ones already replaced in the target.
void from_json(const Platform::JSON& j, RepresentationMetadataAggregate& a) {
    if (!j.contains("representation"))
        throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound,
                                      "No value associated with key representation");
    a.representation = j.at("representation").get<Persistence::Representation>();
    a.master = takeOptional<Persistence::Master>(j, "master");
    a.metadataDetails = takeOptional<Persistence::MetadataDetails>(j, "metadataDetails");
    a.masterPathDetails = takeOptional<Persistence::PathDetails>(j, "masterPathDetails");
    // Emptied first because the assignment below runs only when there is an object to read.
    a.sourceMinimum.reset();
    if (j.contains("sourceMinimum") && !j.at("sourceMinimum").is_null())
        a.sourceMinimum = RepresentationMetadataAggregate::SourceMinimum{
            takeOptional<std::string>(j.at("sourceMinimum"), "sourceUUID")};
    a.keywords = takeRequiredList<Persistence::Keyword>(j, "keywords");
    a.faces = takeRequiredList<Persistence::Face>(j, "faces");
    a.annotation = takeOptional<Persistence::Annotation>(j, "annotation");
    a.panoramaAnnotation = takeOptional<Persistence::PanoramaAnnotation>(j, "panoramaAnnotation");
    a.annotationKeywords = takeOptional<std::vector<Persistence::KeywordAnnotation>>(j, "annotationKeywords");
    a.annotationFaces = takeOptional<std::vector<Persistence::FaceAnnotation>>(j, "annotationFaces");
}

} // namespace MediaProcessing
