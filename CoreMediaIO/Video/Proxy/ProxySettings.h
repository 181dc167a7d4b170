#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Geometry/CGGeometry.h"
#include "Platform/Foundation/QuilloError.h"

namespace CoreMediaIO {

// Four-character pixel-format codes.
constexpr std::uint32_t fourCC(const char (&c)[5]) {
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

// Writer codec types.
namespace AVVideoCodecType {
inline constexpr const char* h264 = "avc1";
inline constexpr const char* hevc = "hvc1";
inline constexpr const char* proRes422Proxy = "apco";
} // namespace AVVideoCodecType

enum class ProxyVideoPreset { h264, hevc, proRes422Proxy };
std::string rawValue(ProxyVideoPreset preset);
std::optional<ProxyVideoPreset> proxyVideoPresetFromRawValue(const std::string& raw);
const std::vector<ProxyVideoPreset>& allProxyVideoPresets();
std::string displayName(ProxyVideoPreset preset);
std::string shortName(ProxyVideoPreset preset);
std::string codecType(ProxyVideoPreset preset);
std::uint32_t pixelFormat(ProxyVideoPreset preset);

enum class ProxyAudioPreset { aac };
std::string rawValue(ProxyAudioPreset preset);
std::optional<ProxyAudioPreset> proxyAudioPresetFromRawValue(const std::string& raw);

enum class ProxyLongDimension { w320 = 320, w640 = 640, w1280 = 1280, w1920 = 1920, w3840 = 3840 };
int rawValue(ProxyLongDimension dimension);
std::optional<ProxyLongDimension> proxyLongDimensionFromRawValue(std::int64_t raw);
const std::vector<ProxyLongDimension>& allProxyLongDimensions();
// What the preferences offer.
const std::vector<ProxyLongDimension>& selectableProxyLongDimensions();

enum class ProxyBitratePolicy { proxy, delivery };
std::string rawValue(ProxyBitratePolicy policy);
std::optional<ProxyBitratePolicy> proxyBitratePolicyFromRawValue(const std::string& raw);

// A source that proxy settings cannot be derived from.
class ProxySettingsError : public Platform::QuilloError {
public:
    enum class Code { failToDecode, invalidFrameRate, invalidSize };
    explicit ProxySettingsError(Code code);
    Code code() const { return code_; }

private:
    Code code_;
};

// The proxy movie to make of a video.
struct ProxySettings {
    using Errors = ProxySettingsError;

    std::string format; // a file type identifier, e.g. "com.apple.quicktime-movie"
    ProxyVideoPreset videoPreset = ProxyVideoPreset::h264;
    std::uint32_t orientation = 1;
    ProxyLongDimension longDimension = ProxyLongDimension::w1280;
    ProxyAudioPreset audioPreset = ProxyAudioPreset::aac;
    ProxyBitratePolicy bitratePolicy = ProxyBitratePolicy::proxy;

    bool operator==(const ProxySettings&) const = default;

    // A square of the long dimension: the frame size given to frame providers.
    Core::CGSize maximumSize() const;
    // The proxy's size: the source fitted into the long dimension, never
    // larger than the source, rounded down to even sides (4:2:0 needs them).
    Core::CGSize outputSize(Core::CGSize source) const;
    // The writer's video settings. Throws ProxySettingsError for a frame rate
    // that is not above zero or a size that is not finite and positive.
    nlohmann::json videoSettings(Core::CGSize originalSize, double frameRate, std::optional<double> dataRate) const;
    nlohmann::json audioSettings() const;
    std::optional<std::string> fileExtension() const;

    static std::int64_t proxyBitRate(std::int64_t width, std::int64_t height, std::int64_t fps,
                                     const std::string& codec);
    static std::int64_t deliveryBitRate(std::int64_t width, std::int64_t height, std::int64_t fps,
                                        const std::string& codec);
};

void to_json(nlohmann::json& j, const ProxySettings& settings);
// The coded form as text, its keys in the order of the coding keys.
std::string encodedText(const ProxySettings& settings);
// Throws Platform::DecodingError for a missing key or an unknown raw value,
// ProxySettingsError(failToDecode) for an orientation outside 1–8.
void from_json(const nlohmann::json& j, ProxySettings& settings);

} // namespace CoreMediaIO
