#include "Persistence/Models/UserData/Annotation/AnnotationRemoval.h"

namespace Persistence {

std::string AnnotationRemoval::toString(Kind kind) {
    return kind == Kind::name ? "name" : "keyword";
}

std::optional<AnnotationRemoval::Kind> AnnotationRemoval::kindFromString(std::string_view text) {
    if (text == "name")
        return Kind::name;
    if (text == "keyword")
        return Kind::keyword;
    return std::nullopt;
}

std::size_t AnnotationRemoval::hash() const {
    std::size_t seed = 0;
    auto combine = [&](std::size_t v) { seed ^= v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); };
    combine(std::hash<std::string>()(representationInternalUuid));
    combine(std::hash<std::string>()(toString(kind)));
    combine(std::hash<std::string>()(sourceInternalUuid));
    combine(std::hash<long long>()(timeStamp.time_since_epoch().count()));
    return seed;
}

void to_json(Platform::JSON& j, const AnnotationRemoval& r) {
    j = Platform::JSON{{"representationInternalUuid", r.representationInternalUuid},
                       {"kind", AnnotationRemoval::toString(r.kind)},
                       {"sourceInternalUuid", r.sourceInternalUuid},
                       {"timeStamp", r.timeStamp}};
}

void from_json(const Platform::JSON& j, AnnotationRemoval& r) {
    r.representationInternalUuid = j.at("representationInternalUuid").get<std::string>();
    auto kind = AnnotationRemoval::kindFromString(j.at("kind").get<std::string>());
    if (!kind)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted, "no removal kind");
    r.kind = *kind;
    r.sourceInternalUuid = j.at("sourceInternalUuid").get<std::string>();
    r.timeStamp = j.at("timeStamp").get<Platform::Date>();
}

} // namespace Persistence
