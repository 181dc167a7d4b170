#include <gtest/gtest.h>

#include "CoreMediaIO/Video/VideoMetadata.h"

using namespace CoreMediaIO;

namespace {

Timecode timecode(int h, int m, int s, int f, const TimecodeFrameRate& rate) {
    Timecode t;
    t.hours = h;
    t.minutes = m;
    t.seconds = s;
    t.frames = f;
    t.rate = rate;
    return t;
}

} // namespace

TEST(VideoMetadataTest, MatchesStandardTimecodeRates) {
    const struct {
        double fps;
        bool drop;
        std::string rate; // empty: a custom rate
    } cases[] = {
        {23.976, false, "23.976"}, {23.96, false, "23.976"}, {23.98, false, ""},   {23.95, false, ""},
        {24, false, "24"},         {24.975, false, "24.98"}, {25, false, "25"},    {29.97, false, "29.97"},
        {29.97, true, "29.97d"},   {30, true, "30d"},        {30.0000001, false, ""}, {47.952, false, "47.952"},
        {59.94, true, "59.94d"},   {60, false, "60"},        {90, false, ""},      {90, true, ""},
        {95.904, false, "95.904"}, {96, false, "96"},        {100, false, "100"},  {119.88, true, "119.88d"},
        {120, false, "120"},       {25, true, ""},
    };
    for (const auto& c : cases) {
        const auto rate = matchTimecodeFrameRate(c.fps, c.drop);
        if (c.rate.empty()) {
            EXPECT_TRUE(rate.isCustom()) << c.fps << " " << c.drop;
            EXPECT_FALSE(rate.isDrop());
        } else {
            EXPECT_FALSE(rate.isCustom()) << c.fps;
            EXPECT_EQ(rate.stringValue(), c.rate) << c.fps << " " << c.drop;
        }
    }
}

TEST(VideoMetadataTest, StartAndEndTimecodes) {
    const auto r25 = matchTimecodeFrameRate(25, false);
    VideoMetadata m(VideoStreamType::FFMpeg);
    EXPECT_FALSE(m.hasAudio);
    EXPECT_FALSE(m.makeStartTimecode());
    m.duration = CMTime::make(10, 1);
    m.fps = 25;
    const auto properties = m.makeStartTimecode();
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->startTimecode.stringValue(), "00:00:00:00");
    EXPECT_EQ(properties->frameRate, r25);
    EXPECT_EQ(properties->streamType, VideoStreamType::FFMpeg);
    EXPECT_EQ(properties->duration, CMTime::make(10, 1));

    EXPECT_FALSE(m.endTimecode());
    m.startTimecode = timecode(1, 0, 0, 0, r25);
    m.frameCount = 250;
    EXPECT_EQ(m.endTimecode()->stringValue(), "01:00:09:24");
    m.frameCount = 0;
    EXPECT_EQ(m.endTimecode()->stringValue(), "01:00:10:00");
    m.duration.reset();
    EXPECT_FALSE(m.endTimecode());

    m.fps.reset();
    m.duration = CMTime::make(1, 1);
    EXPECT_FALSE(m.makeStartTimecode());
    m.fps = 30;
    EXPECT_EQ(m.makeStartTimecode()->startTimecode.rate, r25); // the start keeps its own rate
}

TEST(VideoMetadataTest, LutNamesAndEquality) {
    EXPECT_EQ(LutMetadata::transferCharacteristics("a", "b", "c").lutName(), "TF:a|b|c");
    EXPECT_EQ(LutMetadata::referenced("camera", "LC709").lutName(), "LC709");
    EXPECT_EQ(LutMetadata::disabled().lutName(), std::nullopt);
    EXPECT_EQ(LutMetadata::embedded().lutName(), std::nullopt);
    EXPECT_EQ(LutMetadata::referenced("a", "b"), LutMetadata::referenced("a", "b"));
    EXPECT_NE(LutMetadata::referenced("a", "b"), LutMetadata::referenced("x", "b"));
    EXPECT_NE(LutMetadata::disabled(), LutMetadata::embedded());
}

TEST(VideoMetadataTest, CodecNamesAndSummaries) {
    ASSERT_EQ(VideoCodecs::allCases().size(), 21u);
    EXPECT_EQ(displayName(VideoCodecs::allCases().front()), "H.264");
    EXPECT_EQ(displayName(VideoCodec::MPEG2TransportStream), "MPEG-2 Transport Stream");
    EXPECT_EQ(displayName(VideoCodec::Unknown), "Unknown");
    EXPECT_EQ(displayName(VideoCodecs::allCases().back()), "RED3D RAW");
    ASSERT_EQ(AudioCodecs::allCases().size(), 6u);
    EXPECT_EQ(displayName(AudioCodec::EnhancedAC3), "Enhanced AC3");
    EXPECT_EQ(displayName(AudioCodec::aLaw), "aLaw");

    VideoMetadata m(VideoStreamType::AVFoundation);
    EXPECT_EQ(m.summaryText(), "0.00s | 0x0 | - | - | -");
    m.duration = CMTime::make(1234, 100);
    m.pixelWidth = 1920;
    m.pixelHeight = 1080;
    m.rotation = Core::Rotation90::rotation90;
    m.videoCodec = displayName(VideoCodec::H264);
    m.audioCodec = displayName(AudioCodec::MPEG4AAC);
    EXPECT_EQ(m.summaryText(), "12.34s | 1920x1080 | 90° | H.264 | MPEG-4 AAC");
    m.bitsPerPixel = 10;
    EXPECT_EQ(m.formatSummaryText(), "1920x1080 | 90° | H.264 | 10 bits | MPEG-4 AAC");
}
