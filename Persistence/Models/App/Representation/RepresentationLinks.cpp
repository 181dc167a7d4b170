#include "Persistence/Models/App/Representation/RepresentationLinks.h"

#include <charconv>
#include <cmath>

#include "Persistence/Models/App/KeyedCoding.h"

namespace Persistence {

namespace {

std::string fixed4(double value) {
    // to_chars rounds to nearest and never uses the locale's separator.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    if (ec != std::errc())
        return "0.0000";
    std::string text(buffer, end);
    return text == "-0.0000" ? "0.0000" : text;
}

const Association& representationOf() {
    static const Association a = Association::belongsTo("representation", "representation", "representationId");
    return a;
}

} // namespace

std::string RepresentationFace::serializedRectangle(const DetectedFace& face) {
    return fixed4(face.x) + ":" + fixed4(face.y) + ":" + fixed4(face.width) + ":" + fixed4(face.height);
}

std::optional<RepresentationFace> RepresentationFace::make(std::optional<std::int64_t> faceId,
                                                           const std::vector<DetectedFace>& detectedFaces) {
    if (detectedFaces.empty())
        return std::nullopt;
    RepresentationFace row;
    row.faceId = faceId;
    std::string box;
    for (const auto& face : detectedFaces)
        box += (box.empty() ? "" : "|") + serializedRectangle(face);
    row.box = box;
    row.confidence = detectedFaces.front().confidence;
    row.rotation = detectedFaces.front().rotation;
    return row;
}

const Association& RepresentationFace::Associations::representation() {
    return representationOf();
}

const Association& RepresentationFace::Associations::face() {
    static const Association a = Association::belongsTo("face", "face", "faceId");
    return a;
}

const Association& RepresentationKeyword::Associations::representation() {
    return representationOf();
}

const Association& RepresentationKeyword::Associations::keyword() {
    static const Association a = Association::belongsTo("keyword", "keyword", "keywordId");
    return a;
}

const Association& RepresentationNode::Associations::representation() {
    return representationOf();
}

const Association& RepresentationNode::Associations::node() {
    static const Association a = Association::belongsTo("node", "node", "nodeId");
    return a;
}

void to_json(Platform::JSON& j, const RepresentationFace& r) {
    j = keyedJSON(r);
}
void from_json(const Platform::JSON& j, RepresentationFace& r) {
    r = fromKeyedJSON<RepresentationFace>(j);
}
void to_json(Platform::JSON& j, const RepresentationKeyword& r) {
    j = keyedJSON(r);
}
void from_json(const Platform::JSON& j, RepresentationKeyword& r) {
    r = fromKeyedJSON<RepresentationKeyword>(j);
}
void to_json(Platform::JSON& j, const RepresentationNode& r) {
    j = keyedJSON(r);
}
void from_json(const Platform::JSON& j, RepresentationNode& r) {
    r = fromKeyedJSON<RepresentationNode>(j);
}

} // namespace Persistence
