#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "CoreMediaIO/Video/Proxy/ProxySettings.h"
#include "Platform/Foundation/JSON.h"
#include "tests/support/RecordingLogger.h"

using namespace CoreMediaIO;

namespace {

ProxySettings settings(ProxyVideoPreset preset, ProxyLongDimension dimension, ProxyBitratePolicy policy) {
    return ProxySettings{"com.apple.quicktime-movie", preset, 1, dimension, ProxyAudioPreset::aac, policy};
}

TEST(ProxySettingsTest, VideoSettingsTable) {
    struct Case {
        double w, h, fps;
        ProxyVideoPreset preset;
        ProxyLongDimension dimension;
        ProxyBitratePolicy policy;
        std::optional<double> dataRate;
        double outW, outH;
        std::int64_t bitRate;
    };
    using P = ProxyVideoPreset;
    using L = ProxyLongDimension;
    using B = ProxyBitratePolicy;
    const std::vector<Case> cases = {
        {1920, 1080, 29.97, P::h264, L::w1280, B::proxy, std::nullopt, 1280, 720, 3000000},
        {1920, 1080, 29.97, P::h264, L::w1280, B::proxy, 2000000.0, 1280, 720, 1500000},
        {3840, 2160, 59.94, P::hevc, L::w1920, B::proxy, std::nullopt, 1920, 1080, 6000000},
        {1920, 1080, 25, P::h264, L::w3840, B::delivery, std::nullopt, 1920, 1080, 16666667},
        {640, 480, 30, P::h264, L::w320, B::proxy, std::nullopt, 320, 240, 500000},
        {1280, 720, 23.976, P::h264, L::w1280, B::proxy, std::nullopt, 1280, 720, 2400000},
        // Never enlarged, and sides rounded down to even numbers.
        {640, 360, 30, P::h264, L::w1920, B::proxy, std::nullopt, 640, 360, 1500000},
        {1001, 563, 30, P::h264, L::w640, B::proxy, std::nullopt, 640, 358, 1500000},
        {721, 405, 30, P::h264, L::w1280, B::delivery, std::nullopt, 720, 404, 5000000},
    };
    for (const auto& c : cases) {
        auto s = settings(c.preset, c.dimension, c.policy);
        auto video = s.videoSettings({c.w, c.h}, c.fps, c.dataRate);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(video["AVVideoWidthKey"].get<double>(), c.outW);
        EXPECT_EQ(video["AVVideoHeightKey"].get<double>(), c.outH);
        EXPECT_EQ(video["AVVideoCompressionPropertiesKey"]["AVVideoAverageBitRateKey"].get<std::int64_t>(), c.bitRate);
    }
}

TEST(ProxySettingsTest, CompressionPropertiesByPresetAndPolicy) {
    auto proxy = settings(ProxyVideoPreset::h264, ProxyLongDimension::w1280, ProxyBitratePolicy::proxy)
                     .videoSettings({1920, 1080}, 29.97, std::nullopt);
    const auto& p = proxy["AVVideoCompressionPropertiesKey"];
    EXPECT_EQ(proxy["AVVideoCodecKey"], "avc1");
    EXPECT_EQ(p["AVVideoProfileLevelKey"], "H264_Baseline_AutoLevel");
    EXPECT_EQ(p["AVVideoH264EntropyModeKey"], "CAVLC");
    EXPECT_EQ(p["AVVideoMaxKeyFrameIntervalKey"], 29);
    EXPECT_FALSE(p.contains("AVVideoExpectedSourceFrameRateKey"));

    auto delivery = settings(ProxyVideoPreset::h264, ProxyLongDimension::w3840, ProxyBitratePolicy::delivery)
                        .videoSettings({1920, 1080}, 25, std::nullopt);
    EXPECT_EQ(delivery["AVVideoCompressionPropertiesKey"]["AVVideoProfileLevelKey"], "H264_High_AutoLevel");
    EXPECT_EQ(delivery["AVVideoCompressionPropertiesKey"]["AVVideoH264EntropyModeKey"], "CABAC");

    auto hevc = settings(ProxyVideoPreset::hevc, ProxyLongDimension::w1920, ProxyBitratePolicy::proxy)
                    .videoSettings({3840, 2160}, 59.94, std::nullopt);
    EXPECT_DOUBLE_EQ(hevc["AVVideoCompressionPropertiesKey"]["AVVideoExpectedSourceFrameRateKey"].get<double>(), 59.94);
    EXPECT_FALSE(hevc["AVVideoCompressionPropertiesKey"].contains("AVVideoH264EntropyModeKey"));

    QuilloTest::RecordingLogger log;
    TavikCoreMediaIOModule::resetForTesting();
    TavikCoreMediaIOModule::setup(Platform::LogLevel::verbose, log.logger());
    auto prores = settings(ProxyVideoPreset::proRes422Proxy, ProxyLongDimension::w1280, ProxyBitratePolicy::proxy)
                      .videoSettings({1920, 1080}, 30, 1000000.0);
    EXPECT_EQ(prores.size(), 3u);
    EXPECT_EQ(prores["AVVideoCodecKey"], "apco");
    EXPECT_TRUE(log.contains("ProxyWriter | BitRate for ↔:1280 ↕:720@30 using ProRes Proxy: 3000000bps"));
    EXPECT_TRUE(log.contains("ProxyWriter | BitRate re-adjusted to the original 1000000bps"));
    TavikCoreMediaIOModule::resetForTesting();
}

TEST(ProxySettingsTest, RefusesFrameRatesAndSizesItCannotUse) {
    auto s = settings(ProxyVideoPreset::h264, ProxyLongDimension::w1280, ProxyBitratePolicy::proxy);
    for (double fps : {0.0, -1.0, std::nan("")}) {
        try {
            s.videoSettings({1920, 1080}, fps, std::nullopt);
            FAIL() << fps;
        } catch (const ProxySettingsError& e) {
            EXPECT_EQ(e.code(), ProxySettingsError::Code::invalidFrameRate);
        }
    }
    EXPECT_THROW(s.videoSettings({0, 1080}, 30, std::nullopt), ProxySettingsError);
    EXPECT_THROW(s.videoSettings({INFINITY, 1080}, 30, std::nullopt), ProxySettingsError);
}

TEST(ProxySettingsTest, BitRateFunctions) {
    EXPECT_EQ(ProxySettings::proxyBitRate(1920, 1080, 0, "avc1"), 0);
    EXPECT_EQ(ProxySettings::deliveryBitRate(1920, 1080, 0, "avc1"), 666667);
    EXPECT_EQ(ProxySettings::proxyBitRate(1920, 1080, 60, "hvc1"), 6000000);
    EXPECT_EQ(ProxySettings::proxyBitRate(3840, 2160, 120, "avc1"), 30000000);
    EXPECT_EQ(ProxySettings::proxyBitRate(479, 360, 30, "avc1"), 500000);
}

TEST(ProxySettingsTest, CodedForm) {
    auto s = settings(ProxyVideoPreset::hevc, ProxyLongDimension::w640, ProxyBitratePolicy::delivery);
    nlohmann::json j = s;
    EXPECT_EQ(j["videoPreset"], "hevc");
    EXPECT_EQ(j["longDimension"], 640);
    EXPECT_EQ(j.get<ProxySettings>(), s);
    EXPECT_EQ(encodedText(s), R"({"format":"com.apple.quicktime-movie","videoPreset":"hevc","orientation":1,)"
                              R"("longDimension":640,"audioPreset":"aac","bitratePolicy":"delivery"})");

    auto base = nlohmann::json::parse(R"({"format":"public.mpeg-4","videoPreset":"h264","orientation":6,
                                          "longDimension":320,"audioPreset":"aac"})");
    auto read = base.get<ProxySettings>();
    EXPECT_EQ(read.bitratePolicy, ProxyBitratePolicy::proxy);
    EXPECT_EQ(read.orientation, 6u);
    EXPECT_EQ(read.fileExtension(), "mp4");

    for (int orientation : {0, 9}) {
        auto bad = base;
        bad["orientation"] = orientation;
        try {
            bad.get<ProxySettings>();
            FAIL();
        } catch (const ProxySettingsError& e) {
            EXPECT_EQ(e.code(), ProxySettingsError::Code::failToDecode);
        }
    }
    struct Bad {
        const char* key;
        nlohmann::json value;
    };
    for (const auto& b : std::vector<Bad>{{"longDimension", 720}, {"videoPreset", "H264"}, {"audioPreset", "mp3"},
                                          {"bitratePolicy", "fast"}}) {
        auto bad = base;
        bad[b.key] = b.value;
        EXPECT_THROW(bad.get<ProxySettings>(), Platform::DecodingError) << b.key;
    }
    auto missing = base;
    missing.erase("format");
    EXPECT_THROW(missing.get<ProxySettings>(), Platform::DecodingError);

    ProxySettings unknown = s;
    unknown.format = "org.example.nothing";
    EXPECT_FALSE(unknown.fileExtension());
}

TEST(ProxySettingsTest, EnumerationsAndAudio) {
    EXPECT_EQ(selectableProxyLongDimensions().size(), 3u);
    EXPECT_EQ(allProxyLongDimensions().back(), ProxyLongDimension::w3840);
    EXPECT_FALSE(proxyLongDimensionFromRawValue(720));
    EXPECT_EQ(displayName(ProxyVideoPreset::proRes422Proxy), "ProRes Proxy");
    EXPECT_EQ(shortName(ProxyVideoPreset::proRes422Proxy), "ProRes");
    EXPECT_EQ(pixelFormat(ProxyVideoPreset::hevc), fourCC("x420"));
    auto s = settings(ProxyVideoPreset::h264, ProxyLongDimension::w1280, ProxyBitratePolicy::proxy);
    EXPECT_EQ(s.maximumSize(), (Core::CGSize{1280, 1280}));
    EXPECT_EQ(s.audioSettings()["AVEncoderBitRateKey"], 128000);
    EXPECT_EQ(s.audioSettings()["AVFormatIDKey"], fourCC("aac "));
}

} // namespace
