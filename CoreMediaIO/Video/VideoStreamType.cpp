#include "CoreMediaIO/Video/VideoStreamType.h"

#include <nlohmann/json.hpp>

namespace CoreMediaIO {

int rawValue(VideoStreamType type) { return static_cast<int>(type); }

std::optional<VideoStreamType> videoStreamTypeFromRawValue(long long value) {
    switch (value) {
    case 0: return VideoStreamType::AVFoundation;
    case 1: return VideoStreamType::FFMpeg;
    case 2: return VideoStreamType::RedRaw;
    case 3: return VideoStreamType::ArriRaw;
    case 4: return VideoStreamType::BMRaw;
    case 5: return VideoStreamType::CanonRaw;
    case 99: return VideoStreamType::Unknown;
    default: return std::nullopt;
    }
}

std::string displayName(VideoStreamType type) {
    switch (type) {
    case VideoStreamType::AVFoundation: return "Apple Audio Video";
    case VideoStreamType::FFMpeg: return "FFMpeg";
    case VideoStreamType::RedRaw: return "RED3D RAW";
    case VideoStreamType::ArriRaw: return "Arri RAW";
    case VideoStreamType::BMRaw: return "Blackmagic RAW";
    case VideoStreamType::CanonRaw: return "Canon RAW";
    case VideoStreamType::Unknown: return "Unknown";
    }
    return "Unknown";
}

void to_json(nlohmann::json& j, const VideoStreamType& type) { j = rawValue(type); }

void from_json(const nlohmann::json& j, VideoStreamType& type) {
    if (!j.is_number_integer())
        throw nlohmann::json::type_error::create(302, "VideoStreamType must be an integer", &j);
    const auto value = videoStreamTypeFromRawValue(j.get<long long>());
    if (!value)
        throw nlohmann::json::other_error::create(501, "no VideoStreamType with this raw value", &j);
    type = *value;
}

} // namespace CoreMediaIO
