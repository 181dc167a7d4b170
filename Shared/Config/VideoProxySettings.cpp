/*
 * Maps the proxy presets to text and back and checks raw dimensions before they become
 * enumerators; unknown input yields none, not a default.
 */
#include "Shared/Config/VideoProxySettings.h"

namespace Shared {

std::string toString(ProxyVideoPreset preset) {
    switch (preset) {
    case ProxyVideoPreset::h264:
        return "h264";
    case ProxyVideoPreset::hevc:
        return "hevc";
    case ProxyVideoPreset::proRes422Proxy:
        return "proRes422Proxy";
    }
    return "h264";
}

std::optional<ProxyVideoPreset> proxyVideoPresetFromString(const std::string& text) {
    // Searching through toString keeps one set of spellings for both directions; "HEVC" matches
    // nothing. A new preset must join this list to be readable.
    for (auto p : {ProxyVideoPreset::h264, ProxyVideoPreset::hevc, ProxyVideoPreset::proRes422Proxy})
        if (toString(p) == text)
            return p;
    return std::nullopt;
}

std::string toString(ProxyAudioPreset) {
    return "aac";
}

std::optional<ProxyAudioPreset> proxyAudioPresetFromString(const std::string& text) {
    if (text == "aac")
        return ProxyAudioPreset::aac;
    return std::nullopt;
}

std::optional<ProxyLongDimension> proxyLongDimensionFromRawValue(std::int64_t value) {
    switch (value) {
    case 320:
    case 640:
    case 1280:
    case 1920:
    case 3840:
        // The cases above make the cast valid: 1280 gives w1280, 1000 gives none.
        return static_cast<ProxyLongDimension>(value);
    default:
        return std::nullopt;
    }
}

} // namespace Shared
