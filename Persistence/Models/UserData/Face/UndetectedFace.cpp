#include "Persistence/Models/UserData/Face/UndetectedFace.h"

#include <charconv>
#include <cmath>

#include "Core/FilePathTrie/QuadTree.h"
#include "Persistence/Models/App/KeyedCoding.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

void to_json(Platform::JSON& j, const FaceBox& box) {
    j = Platform::JSON::array(
        {Platform::JSON::array({box.x, box.y}), Platform::JSON::array({box.width, box.height})});
}

void from_json(const Platform::JSON& j, FaceBox& box) {
    if (!j.is_array() || j.size() != 2 || !j[0].is_array() || j[0].size() != 2 || !j[1].is_array() ||
        j[1].size() != 2)
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch,
                                      "a face box is [[x, y], [w, h]]");
    box = {j[0][0].get<double>(), j[0][1].get<double>(), j[1][0].get<double>(), j[1][1].get<double>()};
}

namespace {
// The shortest text that reads back as the same number.
std::string exact(double v) {
    if (v == 0)
        v = 0; // one text for -0 and 0
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}
} // namespace

std::string UndetectedFace::identifier(const std::string& representationInternalUuid, const FaceBox& box) {
    Core::QuadTree tree(Core::Rect{0, 0, 1, 1}, 10, 0, "");
    auto path = tree.leafId(Core::Point{box.x + box.width / 2, box.y + box.height / 2});
    if (!path)
        path = tree.leafId(Core::Point{box.x, box.y});
    if (!path)
        return Platform::UUID().uuidString() + "-" + uuidSuffix;
    // The cell alone is shared by every box around the same centre.
    return representationInternalUuid + "-" + *path + "-" + exact(box.x) + "_" + exact(box.y) + "_" +
           exact(box.width) + "_" + exact(box.height) + "-" + uuidSuffix;
}

bool UndetectedFace::isUserDrawn(const std::string& faceUuid) {
    const std::string suffix = uuidSuffix;
    return faceUuid.size() >= suffix.size() &&
           faceUuid.compare(faceUuid.size() - suffix.size(), suffix.size(), suffix) == 0;
}

UndetectedFace::UndetectedFace(std::optional<std::int64_t> id, std::string representationInternalUuid,
                               std::string sourceInternalUuid, FaceBox box)
    : id(id), internalUuid(identifier(representationInternalUuid, box)),
      representationInternalUuid(std::move(representationInternalUuid)),
      sourceInternalUuid(std::move(sourceInternalUuid)), box(box) {}

void to_json(Platform::JSON& j, const UndetectedFace& face) {
    j = keyedJSON(face);
}

void from_json(const Platform::JSON& j, UndetectedFace& face) {
    face = fromKeyedJSON<UndetectedFace>(j);
}

} // namespace Persistence

namespace CorePersistence {

DatabaseValue
DatabaseValueConvertible<Persistence::FaceBox>::toDatabaseValue(const Persistence::FaceBox& box) {
    return DatabaseValue(DatabaseValue::Storage(Platform::JSON(box).dump()));
}

Persistence::FaceBox
DatabaseValueConvertible<Persistence::FaceBox>::fromDatabaseValue(const DatabaseValue& v) {
    const std::string text = DatabaseValueConvertible<std::string>::fromDatabaseValue(v);
    try {
        return Platform::JSON::parse(text).get<Persistence::FaceBox>();
    } catch (const std::exception&) {
        throwConversionError(v, "face box");
    }
}

} // namespace CorePersistence
