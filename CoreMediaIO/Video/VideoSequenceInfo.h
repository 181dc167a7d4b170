#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace CoreMediaIO {

// The kind of a user-marked sequence, numbered like the stored sequence records.
enum class SequenceTypeInfo : int { SubClip = 0, Video = 1, Image = 2, Marker = 3 };

std::optional<SequenceTypeInfo> sequenceTypeInfoFromRawValue(long long rawValue);

// One stretch or point of a video that the user marked; start and length in units of 1 / timescale s.
struct VideoSequenceInfo {
    std::int64_t startValue = 0;
    std::int64_t durationValue = 0;
    std::int32_t timescale = 0;
    SequenceTypeInfo sequenceType = SequenceTypeInfo::SubClip;
    std::optional<std::string> title;
    std::optional<std::string> description;

    bool isValid() const { return timescale >= 1 && durationValue >= 1 && startValue >= 0; }
    std::size_t hash() const;

    friend bool operator==(const VideoSequenceInfo&, const VideoSequenceInfo&) = default;
};

void to_json(nlohmann::json& j, const VideoSequenceInfo& info);
// Throws nlohmann::json::exception on a missing or mistyped key, a timescale outside 32 bits or an unknown kind.
void from_json(const nlohmann::json& j, VideoSequenceInfo& info);

} // namespace CoreMediaIO

template <> struct std::hash<CoreMediaIO::VideoSequenceInfo> {
    std::size_t operator()(const CoreMediaIO::VideoSequenceInfo& info) const { return info.hash(); }
};
