#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace CoreMediaIO {

// Which decoder family reads a video file. Stored as its integer raw value.
enum class VideoStreamType { AVFoundation = 0, FFMpeg = 1, RedRaw = 2, ArriRaw = 3, BMRaw = 4, CanonRaw = 5, Unknown = 99 };

int rawValue(VideoStreamType type);
std::optional<VideoStreamType> videoStreamTypeFromRawValue(long long rawValue);
std::string displayName(VideoStreamType type);

void to_json(nlohmann::json& j, const VideoStreamType& type);
// Throws nlohmann::json::exception for anything but one of the raw values.
void from_json(const nlohmann::json& j, VideoStreamType& type);

} // namespace CoreMediaIO
