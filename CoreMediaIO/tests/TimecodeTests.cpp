#include <gtest/gtest.h>

#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "CoreMediaIO/Video/AVExtensions/AVAssetSummaryDurationTimecode.h"
#include "CoreMediaIO/Video/AVExtensions/AudioChannelLayout.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;

namespace {

TimecodeFrameRate rate(const std::string& text) {
    for (const auto& r : TimecodeFrameRate::standardRates())
        if (r.stringValue() == text)
            return r;
    throw std::runtime_error("no rate " + text);
}

class MovieTest : public ::testing::Test {
protected:
    void SetUp() override {
        TavikCoreMediaIOModule::resetForTesting();
        TavikCoreMediaIOModule::setup(Platform::LogLevel::verbose, log.logger());
    }
    void TearDown() override { TavikCoreMediaIOModule::resetForTesting(); }
    std::filesystem::path movie(const std::string& name, const QuilloTest::MovieOptions& options) {
        auto path = dir / name;
        QuilloTest::writeMovie(path, options);
        return path;
    }
    QuilloTest::RecordingLogger log;
    QuilloTest::TempDir dir{"coremediaio-movie"};
};

TEST(TimecodeTest, FramesToTimecodeTable) {
    struct Case {
        double frames;
        std::string rate, text;
    };
    const std::vector<Case> cases = {
        {250, "25", "00:00:10:00"},
        {24 * 3600 - 1, "24", "00:59:59:23"},
        {1800, "29.97d", "00:01:00;02"},
        {17982, "29.97d", "00:10:00;00"},
        {1799, "29.97d", "00:00:59;29"},
        {3600, "59.94d", "00:01:00;04"},
        {90000, "25", "01:00:00:00"},
    };
    for (const auto& c : cases) {
        auto tc = Timecode::fromFrames(c.frames, rate(c.rate));
        EXPECT_EQ(tc.stringValue(), c.text) << c.frames << " @ " << c.rate;
        EXPECT_DOUBLE_EQ(tc.totalFrames(), c.frames) << c.text;
    }
    EXPECT_TRUE(Timecode::fromFrames(0, rate("25")).isZero());
    EXPECT_FALSE(Timecode::fromFrames(0, rate("25")).isUsable());
    EXPECT_FALSE(Timecode::fromFrames(25.0 * 86400, rate("25")).isUsable()) << "24 hours is the upper limit";
    EXPECT_EQ(Timecode::fromFrames(250, rate("25")).cmTimeValue(), CMTime::make(250, 25));
}

TEST(TimecodeTest, StandardRatesFromFrameDurations) {
    EXPECT_EQ(TimecodeFrameRate::standard(CMTime::make(1001, 30000), true), rate("29.97d"));
    EXPECT_EQ(TimecodeFrameRate::standard(CMTime::make(100, 2500), false), rate("25"));
    EXPECT_FALSE(TimecodeFrameRate::standard(CMTime::make(1, 7), false));
    EXPECT_FALSE(TimecodeFrameRate::standard(CMTime::invalid(), false));
}

TEST(TimecodeTest, ParsesRateTexts) {
    struct Case {
        std::string text;
        std::optional<std::string> result;
    };
    const std::vector<Case> cases = {
        {" 25 ", "25"},     {"29.97d", "29.97d"}, {"29.97 DF", "29.97d"}, {"23.976", "23.976"},
        {"12.5", "12.5"},   {"0.5", std::nullopt}, {"", std::nullopt},     {"fast", std::nullopt},
        {"inf", std::nullopt}, {"30", "30"},
    };
    for (const auto& c : cases) {
        auto parsed = parseTimecodeRate(c.text);
        ASSERT_EQ(parsed.has_value(), c.result.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->stringValue(), *c.result) << c.text;
        }
    }
    EXPECT_TRUE(parseTimecodeRate("12.5")->isCustom());
    EXPECT_TRUE(isUsableFrameRate(rate("23.976")));
    EXPECT_FALSE(isUsableFrameRate(TimecodeFrameRate::custom(0.5)));
}

TEST(TimecodeTest, SnapsTimesToFrames) {
    EXPECT_EQ(CMTime::makeWithSeconds(1.01, 1000).snapped(CMTime::make(1, 25)), CMTime::make(25, 25));
    EXPECT_EQ(CMTime::makeWithSeconds(1.03, 1000).snapped(CMTime::make(1, 25)), CMTime::make(26, 25));
    auto t = CMTime::makeWithSeconds(1.03, 1000);
    EXPECT_EQ(t.snapped(CMTime::invalid()), t);
    EXPECT_EQ(t.snapped(CMTime::make(0, 25)), t);
}

TEST_F(MovieTest, DurationTimecodeOfAMovie) {
    QuilloTest::MovieOptions options;
    options.frames = 250;
    options.audio = false;
    auto asset = AVURLAsset::make(movie("ten.mov", options));
    auto tc = summaryDurationTimecode(*asset);
    ASSERT_TRUE(tc);
    EXPECT_EQ(tc->stringValue(), "00:00:10:00");
    EXPECT_EQ(tc->rate, rate("25"));
    EXPECT_TRUE(log.linesContaining("AVAsset |").empty());
    EXPECT_EQ(nominalTimecodeFrameRate(*asset)->fps(), 25.0);
    EXPECT_FALSE(declaredTimecodeFrameRate(*asset));
}

TEST_F(MovieTest, DeclaredRateOfATimecodeTrack) {
    QuilloTest::MovieOptions options;
    options.frames = 30;
    options.frameRate = {30000, 1001};
    options.timecode = "01:00:00;00";
    options.audio = false;
    auto asset = AVURLAsset::make(movie("df.mov", options));
    auto declared = declaredTimecodeFrameRate(*asset);
    ASSERT_TRUE(declared);
    EXPECT_EQ(*declared, rate("29.97d"));

    // A detector that answers zero: the declared cadence is tried before the nominal one.
    TimecodeDetector zero;
    std::vector<std::string> tried;
    zero.duration = [&](const AVURLAsset& a, const std::optional<TimecodeFrameRate>& r) {
        if (!r)
            return Timecode::fromFrames(0, rate("25"));
        tried.push_back(r->stringValue());
        return TimecodeDetection::durationTimecode(a, r);
    };
    auto tc = summaryDurationTimecode(*asset, zero);
    ASSERT_TRUE(tc);
    EXPECT_EQ(tried, std::vector<std::string>{"29.97d"});
    EXPECT_TRUE(log.contains("AVAsset | duration timecode detection answered an unusable value (00:00:00:00), trying the declared cadences"));
    EXPECT_TRUE(log.contains("AVAsset | duration timecode derived from the declared cadence 29.97d"));
}

TEST_F(MovieTest, NoVideoNoTimecodeGivesNone) {
    QuilloTest::MovieOptions options;
    options.video = false;
    auto asset = AVURLAsset::make(movie("audio.mov", options));
    EXPECT_FALSE(summaryDurationTimecode(*asset));
    EXPECT_EQ(log.count("AVAsset | duration timecode detection failed: "), 1u);
    EXPECT_THROW(timecodeRate(*asset, true), TimecodeError);
    EXPECT_THROW(detectedDurationTimecode(*asset, true), TimecodeError);

    auto [tag, channels] = audioLayoutInfo(*asset->firstTrack(CoreMediaIO::AVMediaType::audio));
    EXPECT_EQ(tag, 0x640001u);
    EXPECT_EQ(channels, 1u);
}

TEST_F(MovieTest, RatesFallBackToTheNominalRate) {
    QuilloTest::MovieOptions options;
    options.audio = false;
    auto asset = AVURLAsset::make(movie("v.mov", options));
    TimecodeDetector failing;
    failing.rate = [](const AVURLAsset&) -> TimecodeFrameRate {
        throw TimecodeError(TimecodeError::Code::noFrameRate, "none");
    };
    failing.duration = [](const AVURLAsset&, const std::optional<TimecodeFrameRate>& r) {
        if (!r)
            throw TimecodeError(TimecodeError::Code::noFrameRate, "none");
        return Timecode::fromFrames(5, *r);
    };
    EXPECT_EQ(timecodeRate(*asset, true, failing).fps(), 25.0);
    EXPECT_THROW(timecodeRate(*asset, false, failing), TimecodeError);
    TimecodeDetector tiny;
    tiny.rate = [](const AVURLAsset&) { return TimecodeFrameRate::custom(0.0001); };
    EXPECT_EQ(videoRate(*asset, true, tiny).fps(), 25.0);
    EXPECT_THROW(videoRate(*asset, false, tiny), TimecodeError);
    EXPECT_EQ(detectedDurationTimecode(*asset, true, failing).frames, 5);
}

TEST(AudioChannelLayoutTest, TagsAndIndices) {
    AVAssetTrack none;
    none.mediaType = CoreMediaIO::AVMediaType::audio;
    EXPECT_EQ(audioLayoutInfo(none), (std::pair<std::optional<std::uint32_t>, std::uint32_t>{std::nullopt, 0}));
    AVAssetTrack stereo = none;
    stereo.hasFormatDescriptions = true;
    stereo.channelsPerFrame = 2;
    stereo.channelMask = 0x3;
    EXPECT_EQ(audioLayoutInfo(stereo).first, 0x650002u);
    AVAssetTrack unordered = stereo;
    unordered.channelsPerFrame = 6;
    unordered.channelMask.reset();
    EXPECT_EQ(audioLayoutInfo(unordered), (std::pair<std::optional<std::uint32_t>, std::uint32_t>{std::nullopt, 6}));
    const std::vector<std::pair<std::int32_t, std::optional<int>>> cases = {
        {0x640001, 0}, {0x650002, std::nullopt}, {0x790006, 2}, {0x760005, 4}, {0x930006, 0}, {0xDA0007, 4}, {0x800008, 1}, {42, std::nullopt}};
    for (auto [tag, index] : cases)
        EXPECT_EQ(layoutChannelIndex(tag), index) << std::hex << tag;
}

} // namespace
