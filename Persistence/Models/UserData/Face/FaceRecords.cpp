#include "Persistence/Models/UserData/Face/FaceRecords.h"

#include "Persistence/Models/App/KeyedCoding.h"

namespace Persistence {

namespace {
template <typename T> void combine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>()(value) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}
template <typename T> void combine(std::size_t& seed, const std::optional<T>& value) {
    combine(seed, value.has_value());
    if (value)
        combine(seed, *value);
}
} // namespace

const FaceIdentification& FaceIdentification::ignoredFacesIdentification() {
    static const FaceIdentification face{-1, "DefaultUuidForIgnoredFaces", std::nullopt, std::nullopt};
    return face;
}

const FaceIdentification& FaceIdentification::restoredFacesIdentification() {
    static const FaceIdentification face{-2, "DefaultUuidForRestoredFaces", std::nullopt, std::nullopt};
    return face;
}

std::size_t FaceIdentification::hash() const {
    std::size_t seed = 0;
    combine(seed, name.value_or(internalUuid));
    combine(seed, internalUuid);
    return seed;
}

std::string FaceMatch::toString(FaceType type) {
    return type == FaceType::DetectedFace ? "DetectedFace" : "AdditionnalFace";
}

std::optional<FaceMatch::FaceType> FaceMatch::faceTypeFromString(std::string_view text) {
    if (text == "DetectedFace")
        return FaceType::DetectedFace;
    if (text == "AdditionnalFace")
        return FaceType::AdditionnalFace;
    return std::nullopt;
}

std::size_t FaceMatch::hash() const {
    std::size_t seed = 0;
    combine(seed, id);
    combine(seed, representationInternalUuid);
    combine(seed, faceUuid);
    combine(seed, identificationId);
    combine(seed, sourceInternalUuid);
    combine(seed, toString(faceType));
    combine(seed, timeStamp ? std::optional<long long>(timeStamp->time_since_epoch().count()) : std::nullopt);
    return seed;
}

void to_json(Platform::JSON& j, const FaceIdentification& face) {
    j = keyedJSON(face);
}

void from_json(const Platform::JSON& j, FaceIdentification& face) {
    face = fromKeyedJSON<FaceIdentification>(j);
}

void to_json(Platform::JSON& j, FaceMatch::FaceType type) {
    j = FaceMatch::toString(type);
}

void from_json(const Platform::JSON& j, FaceMatch::FaceType& type) {
    auto t = FaceMatch::faceTypeFromString(j.get<std::string>());
    if (!t)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                      "no face type " + j.dump());
    type = *t;
}

void to_json(Platform::JSON& j, const FaceMatch& match) {
    j = keyedJSON(match);
}

void from_json(const Platform::JSON& j, FaceMatch& match) {
    match = fromKeyedJSON<FaceMatch>(j);
}

} // namespace Persistence
