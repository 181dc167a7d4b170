/*
 * Defines the choices for making proxy videos and the value that groups them, with text and number
 * conversions that yield none for unknown input.
 */
#pragma once

#include <optional>
#include <string>

#include "CorePersistence/Database/DatabaseValue.h"

namespace Shared {

enum class ProxyVideoPreset { h264, hevc, proRes422Proxy };
enum class ProxyAudioPreset { aac };
// Each enumerator equals its own number, so a cast gives the raw value; a new one also needs a
// case in proxyLongDimensionFromRawValue.
enum class ProxyLongDimension { w320 = 320, w640 = 640, w1280 = 1280, w1920 = 1920, w3840 = 3840 };

std::string toString(ProxyVideoPreset preset);
std::optional<ProxyVideoPreset> proxyVideoPresetFromString(const std::string& text);
std::string toString(ProxyAudioPreset preset);
std::optional<ProxyAudioPreset> proxyAudioPresetFromString(const std::string& text);
std::optional<ProxyLongDimension> proxyLongDimensionFromRawValue(std::int64_t value);

// The settings with which proxy videos are made.
struct VideoProxySettings {
    std::string fileType = "public.mpeg-4";
    ProxyVideoPreset videoPreset = ProxyVideoPreset::h264;
    ProxyAudioPreset audioPreset = ProxyAudioPreset::aac;
    ProxyLongDimension longDimension = ProxyLongDimension::w320;
    // Compares member by member, so a different fileType alone makes two settings unequal.
    friend bool operator==(const VideoProxySettings&, const VideoProxySettings&) = default;
};

} // namespace Shared
