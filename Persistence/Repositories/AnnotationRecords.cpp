#include "Persistence/Repositories/AnnotationRecords.h"

#include <functional>

namespace Persistence {

namespace {
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
std::size_t hashDate(const std::optional<Platform::Date>& d) {
    return d ? std::hash<long long>()(d->time_since_epoch().count()) : 0;
}
std::string statusText(UserKeywordMatch::Status s) {
    return s == UserKeywordMatch::Status::Include ? "Include" : "Exclude";
}
UserKeywordMatch::Status statusFrom(const std::string& s) {
    if (s == "Include")
        return UserKeywordMatch::Status::Include;
    if (s == "Exclude")
        return UserKeywordMatch::Status::Exclude;
    throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                  "Unknown keyword match status " + s);
}
} // namespace

std::size_t KeywordAnnotation::hash() const {
    std::size_t seed = 0;
    combine(seed, std::hash<std::string>()(keyword.name));
    combine(seed, std::hash<std::string>()(keyword.internalUuid));
    combine(seed, static_cast<std::size_t>(status));
    combine(seed, std::hash<std::string>()(representationInternalUuid));
    combine(seed, hashDate(timeStamp));
    return seed;
}

std::size_t FaceAnnotation::hash() const {
    std::size_t seed = 0;
    combine(seed, std::hash<std::string>()(face.name.value_or(face.internalUuid)));
    combine(seed, std::hash<std::string>()(face.internalUuid));
    combine(seed, match.hash());
    return seed;
}

KeywordAnnotation KeywordAnnotation::decode(const CorePersistence::Row& row) {
    KeywordAnnotation a;
    a.keyword = CorePersistence::decodeRecord<UserKeyword>(row);
    const auto& status = row.value("status");
    if (status.integer())
        a.status =
            *status.integer() == 0 ? UserKeywordMatch::Status::Include : UserKeywordMatch::Status::Exclude;
    else
        a.status = statusFrom(row.get<std::string>("status"));
    a.representationInternalUuid = row.get<std::string>("representationInternalUuid");
    a.timeStamp = row.get<Platform::Date>("timeStamp");
    return a;
}

const char* FaceAnnotation::selectedColumns() {
    return "      faceIdentification.id as faceIdentification_id, \n"
           "      faceIdentification.internalUuid as faceIdentification_internalUuid, \n"
           "      faceIdentification.name, \n"
           "      faceIdentification.posterUuid,                      \n"
           "      faceMatch.id as faceMatch_id, \n"
           "      faceMatch.faceUuid, \n"
           "      faceMatch.identificationId, \n"
           "      faceMatch.representationInternalUuid, \n"
           "      faceMatch.sourceInternalUuid, \n"
           "      faceMatch.timeStamp\n";
}

FaceAnnotation FaceAnnotation::decode(const CorePersistence::Row& row) {
    FaceAnnotation a;
    a.face.id = row.get<std::optional<std::int64_t>>("faceIdentification_id");
    a.face.internalUuid = row.get<std::string>("faceIdentification_internalUuid");
    a.face.name = row.get<std::optional<std::string>>("name");
    a.face.posterUuid = row.get<std::optional<std::string>>("posterUuid");
    a.match.id = row.get<std::optional<std::int64_t>>("faceMatch_id");
    a.match.representationInternalUuid = row.get<std::optional<std::string>>("representationInternalUuid");
    a.match.faceUuid = row.get<std::optional<std::string>>("faceUuid");
    a.match.identificationId = row.get<std::optional<std::int64_t>>("identificationId");
    a.match.sourceInternalUuid = row.get<std::optional<std::string>>("sourceInternalUuid");
    a.match.faceType = FaceMatch::FaceType::DetectedFace;
    a.match.timeStamp = row.get<std::optional<Platform::Date>>("timeStamp");
    return a;
}

void to_json(Platform::JSON& j, const KeywordAnnotation& a) {
    j = Platform::JSON{{"keyword", CorePersistence::recordToJSON(a.keyword)},
                       {"status", statusText(a.status)},
                       {"representationInternalUuid", a.representationInternalUuid},
                       {"timeStamp", a.timeStamp}};
}

void from_json(const Platform::JSON& j, KeywordAnnotation& a) {
    a.keyword = CorePersistence::recordFromJSON<UserKeyword>(j.at("keyword"));
    a.status = statusFrom(j.at("status").get<std::string>());
    a.representationInternalUuid = j.at("representationInternalUuid").get<std::string>();
    a.timeStamp = j.at("timeStamp").get<Platform::Date>();
}

void to_json(Platform::JSON& j, const FaceAnnotation& a) {
    Platform::JSON face{{"id", a.face.id},
                        {"internalUuid", a.face.internalUuid},
                        {"name", a.face.name},
                        {"posterUuid", a.face.posterUuid}};
    Platform::JSON match{{"id", a.match.id},
                         {"representationInternalUuid", a.match.representationInternalUuid},
                         {"faceUuid", a.match.faceUuid},
                         {"identificationId", a.match.identificationId},
                         {"sourceInternalUuid", a.match.sourceInternalUuid},
                         {"faceType", a.match.faceType == FaceMatch::FaceType::DetectedFace
                                          ? "DetectedFace"
                                          : "AdditionnalFace"},
                         {"timeStamp", a.match.timeStamp}};
    j = Platform::JSON{{"face", face}, {"match", match}};
}

void from_json(const Platform::JSON& j, FaceAnnotation& a) {
    const auto& face = j.at("face");
    a.face.id = face.value("id", Platform::JSON()).get<std::optional<std::int64_t>>();
    a.face.internalUuid = face.at("internalUuid").get<std::string>();
    a.face.name = face.value("name", Platform::JSON()).get<std::optional<std::string>>();
    a.face.posterUuid = face.value("posterUuid", Platform::JSON()).get<std::optional<std::string>>();
    const auto& match = j.at("match");
    a.match.id = match.value("id", Platform::JSON()).get<std::optional<std::int64_t>>();
    a.match.representationInternalUuid =
        match.value("representationInternalUuid", Platform::JSON()).get<std::optional<std::string>>();
    a.match.faceUuid = match.value("faceUuid", Platform::JSON()).get<std::optional<std::string>>();
    a.match.identificationId =
        match.value("identificationId", Platform::JSON()).get<std::optional<std::int64_t>>();
    a.match.sourceInternalUuid =
        match.value("sourceInternalUuid", Platform::JSON()).get<std::optional<std::string>>();
    a.match.faceType = match.at("faceType").get<std::string>() == "AdditionnalFace"
                           ? FaceMatch::FaceType::AdditionnalFace
                           : FaceMatch::FaceType::DetectedFace;
    a.match.timeStamp = match.value("timeStamp", Platform::JSON()).get<std::optional<Platform::Date>>();
}

} // namespace Persistence
