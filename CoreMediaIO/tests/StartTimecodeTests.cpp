#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "CoreMediaIO/Video/Proxy/StartTimecode.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;

namespace {

TimecodeSampleBuffer sample(std::uint32_t subtype, Platform::Data data, std::uint32_t quanta = 24,
                            std::uint32_t flags = 0) {
    TimecodeSampleBuffer s;
    TimecodeFormatDescription d;
    d.mediaSubType = subtype;
    d.frameQuanta = quanta;
    d.timecodeFlags = flags;
    d.frameDuration = CMTime::make(1, 24);
    s.formatDescription = d;
    s.data = std::move(data);
    return s;
}

} // namespace

TEST(StartTimecodeTest, TimeScalesAndFrameDurations) {
    const struct {
        double rate;
        std::optional<std::int32_t> timescale;
        std::optional<std::int64_t> value;
    } cases[] = {
        {29.97, 30000, 1001},        {30000.0 / 1001.0, 30000, 1001}, {23.976, 24000, 1001}, {59.94, 60000, 1001},
        {119.88, 120000, 1001},      {25, 25000, 1000},               {12.5, 13000, 1040},   {0.5, 1000, 2000},
        {0.4, std::nullopt, std::nullopt}, {0, std::nullopt, std::nullopt}, {-25, std::nullopt, std::nullopt},
        {NAN, std::nullopt, std::nullopt}, {INFINITY, std::nullopt, std::nullopt},
        {3e6, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exactMediaTimeScale(c.rate), c.timescale) << c.rate;
        const auto duration = exactFrameDuration(c.rate);
        ASSERT_EQ(duration.has_value(), c.value.has_value()) << c.rate;
        if (duration) {
            EXPECT_EQ(duration->value, *c.value) << c.rate;
            EXPECT_EQ(duration->timescale, *c.timescale) << c.rate;
        }
    }
}

TEST(StartTimecodeTest, DropFrameFlag) {
    const auto ntsc = CMTime::make(1001, 30000);
    const struct {
        CMTime duration;
        StartTimecode timecode;
        bool drop;
    } cases[] = {
        {ntsc, {0, 30, true}, true},
        {ntsc, {0, 30, false}, false},
        {CMTime::make(1000, 25000), {0, 25, true}, false},
        {CMTime::make(1000, 60000), {0, 60, true}, false},
        {CMTime::make(1001, 60000), {0, 60, true}, true},
        {CMTime::invalid(), {0, 30, true}, false},
        {CMTime::make(0, 30000), {0, 30, true}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usesDropFrame(c.duration, c.timecode), c.drop) << c.duration.description();
        const auto description = makeTimecodeFormatDescription(c.duration, c.timecode);
        if (description) {
            EXPECT_EQ(description->timecodeFlags, c.drop ? 1u : 0u);
        }
    }
    const auto d = makeTimecodeFormatDescription(ntsc, {0, 30, true});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mediaSubType, kTimecode32Subtype);
    EXPECT_EQ(d->frameQuanta, 30u);
    EXPECT_EQ(d->frameDuration, ntsc);
    EXPECT_FALSE(makeTimecodeFormatDescription(ntsc, {0, 0, false}));
    EXPECT_FALSE(makeTimecodeFormatDescription(CMTime::invalid(), {0, 30, false}));
    EXPECT_FALSE(makeTimecodeFormatDescription(CMTime::make(0, 30000), {0, 30, false}));
}

TEST(StartTimecodeTest, SamplesWrittenAndParsed) {
    const auto description = makeTimecodeFormatDescription(CMTime::make(1, 24), {86400, 24, false});
    ASSERT_TRUE(description);
    const auto written = makeTimecodeSample(*description, CMTime::make(1, 24), CMTime::zero(), 86400);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written->data, (Platform::Data{0x00, 0x01, 0x51, 0x80}));
    EXPECT_EQ(written->duration, CMTime::make(1, 24));
    EXPECT_EQ(written->presentationTime, CMTime::zero());
    EXPECT_FALSE(written->decodeTime.isValid());
    EXPECT_EQ(makeStartTimecode(*written), (StartTimecode{86400, 24, false}));

    EXPECT_EQ(makeStartTimecode(sample(kTimecode32Subtype, {0, 0, 0, 5, 9}, 30, 1)), (StartTimecode{5, 30, true}));
    EXPECT_EQ(makeStartTimecode(sample(kTimecode64Subtype, {0, 0, 0, 0, 0, 0, 1, 0})), (StartTimecode{256, 24, false}));
    EXPECT_FALSE(makeStartTimecode(sample(kTimecode64Subtype, {0, 0, 0, 1, 0, 0, 0, 0})));
    EXPECT_FALSE(makeStartTimecode(sample(kTimecode64Subtype, {0, 0, 0, 0, 0, 0, 1})));
    EXPECT_FALSE(makeStartTimecode(sample(kTimecode32Subtype, {0, 0, 1})));
    EXPECT_FALSE(makeStartTimecode(sample(0x61766331, {0, 0, 0, 1})));
    EXPECT_FALSE(makeStartTimecode(sample(kTimecode32Subtype, {0, 0, 0, 1}, 0)));
    auto noData = sample(kTimecode32Subtype, {0, 0, 0, 1});
    noData.data.reset();
    EXPECT_FALSE(makeStartTimecode(noData));
    auto video = sample(kTimecode32Subtype, {0, 0, 0, 1});
    video.isTimecodeMediaType = false;
    EXPECT_FALSE(makeStartTimecode(video));
    auto noDescription = sample(kTimecode32Subtype, {0, 0, 0, 1});
    noDescription.formatDescription.reset();
    EXPECT_FALSE(makeStartTimecode(noDescription));
}

TEST(StartTimecodeTest, LoadedFromMovies) {
    QuilloTest::TempDir dir{"start-timecode"};
    QuilloTest::MovieOptions options;
    options.timecode = "01:00:00:00";
    QuilloTest::writeMovie(dir / "tc.mov", options);
    EXPECT_EQ(loadStartTimecode(dir / "tc.mov"), (StartTimecode{90000, 25, false}));

    options.frameRate = {30000, 1001};
    options.timecode = "00:01:00;02";
    QuilloTest::writeMovie(dir / "df.mov", options);
    EXPECT_EQ(loadStartTimecode(dir / "df.mov"), (StartTimecode{1800, 30, true}));

    options.timecode.clear();
    QuilloTest::writeMovie(dir / "none.mov", options);
    EXPECT_EQ(loadStartTimecode(dir / "none.mov"), std::nullopt);

    std::ofstream(dir / "broken.mov") << "not a movie";
    EXPECT_THROW(loadStartTimecode(dir / "broken.mov"), AVAssetError);
}
