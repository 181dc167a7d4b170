#include "CoreMediaIO/Video/VideoSequenceInfo.h"

#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

namespace CoreMediaIO {

std::optional<SequenceTypeInfo> sequenceTypeInfoFromRawValue(long long value) {
    if (value < 0 || value > 3)
        return std::nullopt;
    return static_cast<SequenceTypeInfo>(value);
}

namespace {

void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

void combine(std::size_t& seed, const std::optional<std::string>& text) {
    combine(seed, text.has_value());
    if (text)
        combine(seed, std::hash<std::string>{}(*text));
}

const nlohmann::json& required(const nlohmann::json& j, const char* key) {
    if (!j.is_object() || !j.contains(key))
        throw nlohmann::json::out_of_range::create(403, std::string("key '") + key + "' not found", &j);
    const auto& value = j.at(key);
    if (!value.is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string("'") + key + "' must be an integer", &value);
    return value;
}

std::optional<std::string> optionalText(const nlohmann::json& j, const char* key) {
    const auto found = j.find(key);
    if (found == j.end() || found->is_null())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

std::size_t VideoSequenceInfo::hash() const {
    std::size_t seed = 0;
    combine(seed, std::hash<std::int64_t>{}(startValue));
    combine(seed, std::hash<std::int64_t>{}(durationValue));
    combine(seed, std::hash<std::int32_t>{}(timescale));
    combine(seed, static_cast<std::size_t>(sequenceType));
    combine(seed, title);
    combine(seed, description);
    return seed;
}

void to_json(nlohmann::json& j, const VideoSequenceInfo& info) {
    j = nlohmann::json{{"startValue", info.startValue},
                       {"durationValue", info.durationValue},
                       {"timescale", info.timescale},
                       {"sequenceType", static_cast<int>(info.sequenceType)}};
    if (info.title)
        j["title"] = *info.title;
    if (info.description)
        j["description"] = *info.description;
}

void from_json(const nlohmann::json& j, VideoSequenceInfo& info) {
    VideoSequenceInfo decoded;
    decoded.startValue = required(j, "startValue").get<std::int64_t>();
    decoded.durationValue = required(j, "durationValue").get<std::int64_t>();
    const auto& timescale = required(j, "timescale");
    const auto scale = timescale.get<long long>();
    if (scale < std::numeric_limits<std::int32_t>::min() || scale > std::numeric_limits<std::int32_t>::max() ||
        (timescale.is_number_unsigned() && timescale.get<unsigned long long>() > 0x7FFFFFFFULL))
        throw nlohmann::json::out_of_range::create(406, "'timescale' is outside 32 bits", &timescale);
    decoded.timescale = static_cast<std::int32_t>(scale);
    const auto& kind = required(j, "sequenceType");
    const auto type = kind.is_number_unsigned() && kind.get<unsigned long long>() > 3
                          ? std::nullopt
                          : sequenceTypeInfoFromRawValue(kind.get<long long>());
    if (!type)
        throw nlohmann::json::other_error::create(501, "no sequence kind with this raw value", &kind);
    decoded.sequenceType = *type;
    decoded.title = optionalText(j, "title");
    decoded.description = optionalText(j, "description");
    info = std::move(decoded);
}

} // namespace CoreMediaIO
