#include "CoreMediaIO/Video/Proxy/ProxySettings.h"

#include <cmath>
#include <limits>

#include "Core/Geometry/GeometryHelpers.h"
#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/UTType/UTType.h"

namespace CoreMediaIO {
namespace {

template <typename E> struct Names {
    E value;
    const char* raw;
};

const Names<ProxyVideoPreset> kVideo[] = {
    {ProxyVideoPreset::h264, "h264"}, {ProxyVideoPreset::hevc, "hevc"}, {ProxyVideoPreset::proRes422Proxy, "proRes422Proxy"}};
const Names<ProxyBitratePolicy> kPolicy[] = {{ProxyBitratePolicy::proxy, "proxy"},
                                             {ProxyBitratePolicy::delivery, "delivery"}};

std::int64_t baseRate(std::int64_t pixels, bool hevc, bool delivery) {
    static const std::int64_t proxyHEVC[] = {350000, 1000000, 2000000, 4000000, 8000000};
    static const std::int64_t proxyOther[] = {500000, 1500000, 3000000, 6000000, 12000000};
    static const std::int64_t deliveryHEVC[] = {3000000, 3000000, 6000000, 12000000, 30000000};
    static const std::int64_t deliveryOther[] = {5000000, 5000000, 10000000, 20000000, 50000000};
    const int row = pixels < 172800 ? 0 : pixels < 921600 ? 1 : pixels < 2073600 ? 2 : pixels < 8294400 ? 3 : 4;
    return delivery ? (hevc ? deliveryHEVC : deliveryOther)[row] : (hevc ? proxyHEVC : proxyOther)[row];
}

std::int64_t frameRateFactor(std::int64_t fps) { return fps <= 30 ? fps : 30 + (fps - 30) / 2; }

// round(a / 30) with halves away from zero.
std::int64_t roundedThirtieth(std::int64_t a) { return a >= 0 ? (a + 15) / 30 : -((-a + 15) / 30); }

std::int64_t evenDown(double value) {
    const auto v = static_cast<std::int64_t>(std::floor(value / 2.0)) * 2;
    return std::max<std::int64_t>(v, 2);
}

std::string sizeText(double w, double h) {
    return "↔:" + std::to_string(static_cast<long long>(std::llround(w))) + " ↕:" +
           std::to_string(static_cast<long long>(std::llround(h)));
}

} // namespace

std::string rawValue(ProxyVideoPreset preset) {
    for (const auto& n : kVideo)
        if (n.value == preset)
            return n.raw;
    return "";
}
std::optional<ProxyVideoPreset> proxyVideoPresetFromRawValue(const std::string& raw) {
    for (const auto& n : kVideo)
        if (raw == n.raw)
            return n.value;
    return std::nullopt;
}
const std::vector<ProxyVideoPreset>& allProxyVideoPresets() {
    static const std::vector<ProxyVideoPreset> all = {ProxyVideoPreset::h264, ProxyVideoPreset::hevc,
                                                      ProxyVideoPreset::proRes422Proxy};
    return all;
}
std::string displayName(ProxyVideoPreset preset) {
    switch (preset) {
    case ProxyVideoPreset::h264:
        return "H264";
    case ProxyVideoPreset::hevc:
        return "HEVC";
    case ProxyVideoPreset::proRes422Proxy:
        return "ProRes Proxy";
    }
    return "";
}
std::string shortName(ProxyVideoPreset preset) {
    return preset == ProxyVideoPreset::proRes422Proxy ? "ProRes" : displayName(preset);
}
std::string codecType(ProxyVideoPreset preset) {
    switch (preset) {
    case ProxyVideoPreset::h264:
        return AVVideoCodecType::h264;
    case ProxyVideoPreset::hevc:
        return AVVideoCodecType::hevc;
    case ProxyVideoPreset::proRes422Proxy:
        return AVVideoCodecType::proRes422Proxy;
    }
    return "";
}
std::uint32_t pixelFormat(ProxyVideoPreset preset) {
    switch (preset) {
    case ProxyVideoPreset::h264:
        return fourCC("420v");
    case ProxyVideoPreset::hevc:
        return fourCC("x420");
    case ProxyVideoPreset::proRes422Proxy:
        return fourCC("v210");
    }
    return 0;
}

std::string rawValue(ProxyAudioPreset) { return "aac"; }
std::optional<ProxyAudioPreset> proxyAudioPresetFromRawValue(const std::string& raw) {
    if (raw == "aac")
        return ProxyAudioPreset::aac;
    return std::nullopt;
}

int rawValue(ProxyLongDimension dimension) { return static_cast<int>(dimension); }
const std::vector<ProxyLongDimension>& allProxyLongDimensions() {
    static const std::vector<ProxyLongDimension> all = {ProxyLongDimension::w320, ProxyLongDimension::w640,
                                                        ProxyLongDimension::w1280, ProxyLongDimension::w1920,
                                                        ProxyLongDimension::w3840};
    return all;
}
const std::vector<ProxyLongDimension>& selectableProxyLongDimensions() {
    static const std::vector<ProxyLongDimension> selectable = {ProxyLongDimension::w320, ProxyLongDimension::w640,
                                                               ProxyLongDimension::w1280};
    return selectable;
}
std::optional<ProxyLongDimension> proxyLongDimensionFromRawValue(std::int64_t raw) {
    for (auto d : allProxyLongDimensions())
        if (rawValue(d) == raw)
            return d;
    return std::nullopt;
}

std::string rawValue(ProxyBitratePolicy policy) {
    for (const auto& n : kPolicy)
        if (n.value == policy)
            return n.raw;
    return "";
}
std::optional<ProxyBitratePolicy> proxyBitratePolicyFromRawValue(const std::string& raw) {
    for (const auto& n : kPolicy)
        if (raw == n.raw)
            return n.value;
    return std::nullopt;
}

ProxySettingsError::ProxySettingsError(Code code)
    : QuilloError(code == Code::failToDecode       ? "failToDecode"
                  : code == Code::invalidFrameRate ? "The video's frame rate must be above zero."
                                                   : "The video's size must be finite and positive."),
      code_(code) {}

Core::CGSize ProxySettings::maximumSize() const {
    const double l = rawValue(longDimension);
    return {l, l};
}

Core::CGSize ProxySettings::outputSize(Core::CGSize source) const {
    const double l = rawValue(longDimension);
    if (!(source.width > 0) || !(source.height > 0) || !std::isfinite(source.width) || !std::isfinite(source.height))
        return {0, 0};
    Core::CGSize fitted = Core::Geometry::aspectFitted(source, {l, l});
    // Neither policy enlarges: a proxy larger than its source only costs space.
    if (source.width < fitted.width || source.height < fitted.height)
        fitted = source;
    return {double(evenDown(fitted.width)), double(evenDown(fitted.height))};
}

std::int64_t ProxySettings::proxyBitRate(std::int64_t width, std::int64_t height, std::int64_t fps,
                                         const std::string& codec) {
    const auto base = baseRate(width * height, codec == AVVideoCodecType::hevc, false);
    return roundedThirtieth(frameRateFactor(fps) * base);
}

std::int64_t ProxySettings::deliveryBitRate(std::int64_t width, std::int64_t height, std::int64_t fps,
                                            const std::string& codec) {
    const auto base = baseRate(width * height, codec == AVVideoCodecType::hevc, true);
    return roundedThirtieth(std::max<std::int64_t>(frameRateFactor(fps), 1) * base);
}

nlohmann::json ProxySettings::videoSettings(Core::CGSize originalSize, double frameRate,
                                            std::optional<double> dataRate) const {
    constexpr double kLimit = 1e9;
    if (!std::isfinite(frameRate) || frameRate <= 0 || frameRate > kLimit)
        throw ProxySettingsError(ProxySettingsError::Code::invalidFrameRate);
    if (!std::isfinite(originalSize.width) || !std::isfinite(originalSize.height) || originalSize.width <= 0 ||
        originalSize.height <= 0 || originalSize.width > kLimit || originalSize.height > kLimit)
        throw ProxySettingsError(ProxySettingsError::Code::invalidSize);
    const auto size = outputSize(originalSize);
    const auto fps = static_cast<std::int64_t>(std::ceil(frameRate));
    const auto codec = codecType(videoPreset);
    const bool delivery = bitratePolicy == ProxyBitratePolicy::delivery;
    const auto w = static_cast<std::int64_t>(size.width), h = static_cast<std::int64_t>(size.height);
    std::int64_t bitRate = delivery ? deliveryBitRate(w, h, fps, codec)
                                    : proxyBitRate(std::max<std::int64_t>(w, 320), std::max<std::int64_t>(h, 320), fps,
                                                   codec);
    auto log = mediaLogger();
    log->logMessage(Platform::LogLevel::debug,
                    "ProxyWriter | BitRate for " + sizeText(size.width, size.height) + "@" +
                        std::to_string(static_cast<std::int64_t>(frameRate)) + " using " + displayName(videoPreset) +
                        ": " + std::to_string(bitRate) + "bps");
    if (dataRate && *dataRate > 0 && *dataRate < double(bitRate) && std::isfinite(*dataRate)) {
        bitRate = static_cast<std::int64_t>(*dataRate * (delivery ? 1.0 : 0.75));
        log->logMessage(Platform::LogLevel::debug, "ProxyWriter | BitRate re-adjusted to the original " +
                                                       std::to_string(static_cast<std::int64_t>(*dataRate)) + "bps");
    }
    nlohmann::json settings = {{"AVVideoCodecKey", codec}, {"AVVideoWidthKey", size.width},
                               {"AVVideoHeightKey", size.height}};
    const auto keyFrames = std::max<std::int64_t>(static_cast<std::int64_t>(frameRate), 1);
    if (videoPreset == ProxyVideoPreset::h264) {
        settings["AVVideoCompressionPropertiesKey"] = {
            {"AVVideoAverageBitRateKey", bitRate},
            {"AVVideoProfileLevelKey", delivery ? "H264_High_AutoLevel" : "H264_Baseline_AutoLevel"},
            {"AVVideoAllowFrameReorderingKey", true},
            {"AVVideoMaxKeyFrameIntervalKey", keyFrames},
            {"AVVideoH264EntropyModeKey", delivery ? "CABAC" : "CAVLC"}};
    } else if (videoPreset == ProxyVideoPreset::hevc) {
        settings["AVVideoCompressionPropertiesKey"] = {{"AVVideoAverageBitRateKey", bitRate},
                                                       {"AVVideoProfileLevelKey", "HEVC_Main10_AutoLevel"},
                                                       {"AVVideoAllowFrameReorderingKey", true},
                                                       {"AVVideoExpectedSourceFrameRateKey", frameRate},
                                                       {"AVVideoMaxKeyFrameIntervalKey", keyFrames}};
    }
    return settings;
}

nlohmann::json ProxySettings::audioSettings() const {
    return {{"AVFormatIDKey", fourCC("aac ")},
            {"AVNumberOfChannelsKey", 2},
            {"AVSampleRateKey", 44100},
            {"AVEncoderBitRateKey", 128000}};
}

std::optional<std::string> ProxySettings::fileExtension() const {
    auto type = Platform::UTType::typeWithIdentifier(format);
    if (!type)
        return std::nullopt;
    return type->preferredFilenameExtension();
}

namespace {
nlohmann::ordered_json orderedForm(const ProxySettings& s) {
    return nlohmann::ordered_json{{"format", s.format},
                               {"videoPreset", rawValue(s.videoPreset)},
                               {"orientation", s.orientation},
                               {"longDimension", rawValue(s.longDimension)},
                               {"audioPreset", rawValue(s.audioPreset)},
                               {"bitratePolicy", rawValue(s.bitratePolicy)}};
}
} // namespace

void to_json(nlohmann::json& j, const ProxySettings& s) { j = nlohmann::json::parse(orderedForm(s).dump()); }

std::string encodedText(const ProxySettings& s) { return orderedForm(s).dump(); }

namespace {

const nlohmann::json& required(const nlohmann::json& j, const char* key) {
    if (!j.is_object() || !j.contains(key))
        throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound,
                                      std::string("No value associated with key \"") + key + "\".");
    return j.at(key);
}

[[noreturn]] void corrupted(const char* key, const std::string& value) {
    throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                  std::string("Cannot initialize the value of \"") + key + "\" from " + value + ".");
}

std::string stringValue(const nlohmann::json& value, const char* key) {
    if (!value.is_string())
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch,
                                      std::string("Expected a string for \"") + key + "\".");
    return value.get<std::string>();
}

} // namespace

void from_json(const nlohmann::json& j, ProxySettings& s) {
    s.format = stringValue(required(j, "format"), "format");
    const auto preset = stringValue(required(j, "videoPreset"), "videoPreset");
    auto videoPreset = proxyVideoPresetFromRawValue(preset);
    if (!videoPreset)
        corrupted("videoPreset", preset);
    const auto& orientation = required(j, "orientation");
    if (!orientation.is_number_integer())
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch, "Expected an integer for \"orientation\".");
    const auto& longDimension = required(j, "longDimension");
    if (!longDimension.is_number_integer())
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch,
                                      "Expected an integer for \"longDimension\".");
    auto dimension = proxyLongDimensionFromRawValue(longDimension.get<std::int64_t>());
    if (!dimension)
        corrupted("longDimension", longDimension.dump());
    const auto audio = stringValue(required(j, "audioPreset"), "audioPreset");
    auto audioPreset = proxyAudioPresetFromRawValue(audio);
    if (!audioPreset)
        corrupted("audioPreset", audio);
    const auto orientationValue = orientation.get<std::int64_t>();
    if (orientationValue < 1 || orientationValue > 8)
        throw ProxySettingsError(ProxySettingsError::Code::failToDecode);
    ProxyBitratePolicy policy = ProxyBitratePolicy::proxy;
    if (j.contains("bitratePolicy") && !j.at("bitratePolicy").is_null()) {
        const auto raw = stringValue(j.at("bitratePolicy"), "bitratePolicy");
        auto parsed = proxyBitratePolicyFromRawValue(raw);
        if (!parsed)
            corrupted("bitratePolicy", raw);
        policy = *parsed;
    }
    s.videoPreset = *videoPreset;
    s.orientation = static_cast<std::uint32_t>(orientationValue);
    s.longDimension = *dimension;
    s.audioPreset = *audioPreset;
    s.bitratePolicy = policy;
}

} // namespace CoreMediaIO
