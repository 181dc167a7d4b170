#include <gtest/gtest.h>

#include "MediaCatalogFixture.h"
#include "Persistence/Models/App/VideoMetadata/VideoMetadataEx.h"
#include "Persistence/Resources/PersistenceStrings.h"
#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UUID.h"

using namespace Persistence;
using namespace CorePersistence;

namespace {

TimecodeRate rate(const char* text) {
    return TimecodeRate::fromText(text);
}

Platform::Date utcDate(const std::string& text) {
    return *Platform::DateText::parse(text, "yyyy-MM-dd HH:mm:ss", Platform::TimeZone::utc());
}

VideoMetadata clipAt25() {
    VideoMetadata clip;
    clip.streamType = VideoStreamType::FFMpeg;
    clip.duration = *MediaTime::make(250, 25);
    clip.fps = 25;
    return clip;
}

} // namespace

TEST(VideoMetadataConversion, NoClipGivesNoRecord) {
    EXPECT_FALSE(VideoMetadataEx::make(std::nullopt));
    VideoMetadataEx fresh;
    EXPECT_TRUE(Platform::UUID::fromString(fresh.externalId));
    EXPECT_EQ(fresh.streamType, VideoStreamType::Unknown);
    EXPECT_FALSE(fresh.hasAudio);
    EXPECT_FALSE(fresh.id);
}

TEST(VideoMetadataConversion, CopiesFieldsAndConvertsSizesAndDurations) {
    VideoMetadata clip = clipAt25();
    clip.clipName = std::string("A001C003");
    clip.directorOfPhotography = std::string("DP");
    clip.goodTake = true;
    clip.hasAudio = true;
    clip.audioSampleRate = 48000;
    clip.audioChannelCount = 2;
    clip.frameCount = 250;
    clip.timecodeDataHandlerName = std::string("tmcd");
    clip.pixelWidth = 1920.0;
    clip.pixelHeight = 1080.5;
    clip.rotation = Core::Rotation90::rotation270;
    clip.lut = LutMetadata{LutMetadata::TransferCharacteristics{"PQ", "BT.2020", "YCbCr"}};
    auto v = *VideoMetadataEx::make(clip);
    EXPECT_EQ(v.streamType, VideoStreamType::FFMpeg);
    EXPECT_EQ(v.clipName, std::string("A001C003"));
    EXPECT_EQ(v.directorOfPhotography, std::string("DP"));
    EXPECT_EQ(v.goodTake, true);
    EXPECT_EQ(v.sampleRate, 48000.0);
    EXPECT_EQ(v.channelCount, 2);
    EXPECT_EQ(v.frames, 250);
    EXPECT_EQ(v.timecodeHandlerName, std::string("tmcd"));
    EXPECT_EQ(v.pixelWidth, 1920);
    EXPECT_FALSE(v.pixelHeight);
    EXPECT_EQ(v.rotation, 270);
    EXPECT_EQ(v.durationValue, 250);
    EXPECT_EQ(v.timescale, 25);
    EXPECT_EQ(v.lutName, std::string("TC:PQ|BT.2020|YCbCr"));
    EXPECT_FALSE(v.metadataId);
    EXPECT_FALSE(v.summaryDurationValue);

    clip.duration = MediaTime::indefinite();
    clip.lut = LutMetadata{LutMetadata::Embedded{}};
    v = *VideoMetadataEx::make(clip);
    EXPECT_EQ(v.durationValue, 0);
    EXPECT_EQ(v.timescale, 1);
    EXPECT_FALSE(v.lutName);
    clip.lut = LutMetadata{LutMetadata::Referenced{"Title", "Rec709.cube"}};
    EXPECT_EQ(VideoMetadataEx::make(clip)->lutName, std::string("Rec709.cube"));
}

TEST(VideoMetadataConversion, FrameRateTextsFallBackToTheMatchedTimecodeRate) {
    auto clip = clipAt25();
    auto v = *VideoMetadataEx::make(clip);
    EXPECT_EQ(v.videoFramerate, std::string("25"));
    EXPECT_EQ(v.timecodeFramerate, std::string("25"));
    EXPECT_EQ(v.frameRateText(), "-");

    clip.fps = 23.976;
    EXPECT_EQ(VideoMetadataEx::make(clip)->timecodeFramerate, std::string("23.976"));
    clip.fps = 12.5;
    EXPECT_EQ(VideoMetadataEx::make(clip)->timecodeFramerate, std::string("12.5"));

    clip.videoFramerate = VideoRate::standard("29.97i");
    clip.timecodeFrameRate = rate("29.97d");
    v = *VideoMetadataEx::make(clip);
    EXPECT_EQ(v.videoFramerate, std::string("29.97i"));
    EXPECT_EQ(v.timecodeFramerate, std::string("29.97d"));

    VideoMetadata bare;
    v = *VideoMetadataEx::make(bare);
    EXPECT_FALSE(v.videoFramerate);
    EXPECT_FALSE(v.timecodeFramerate);
}

TEST(VideoMetadataConversion, TimecodeFractions) {
    auto clip = clipAt25();
    clip.startTimecode = Timecode::parse("01:00:00:00", rate("23.976"));
    // 24 frames: the end lies 23 frames on, 23 * 1001/24000 s = 23023/24000 s later.
    clip.frameCount = 24;
    auto v = *VideoMetadataEx::make(clip);
    EXPECT_EQ(v.timecodeStartValue, 18018);
    EXPECT_EQ(v.timecodeTimescale, 5);
    EXPECT_EQ(v.timecodeStartStr, std::string("01:00:00:00"));
    EXPECT_EQ(v.timecodeEndStr, std::string("01:00:00:23"));
    // (86423 * 1001 / 24000) s in fifths, truncated.
    EXPECT_EQ(v.timecodeEndValue, static_cast<std::int64_t>(86423.0 * 1001.0 / 24000.0 * 5.0));

    // 4800 frames on, the end is 19019/5 s: same denominator, numerator kept.
    clip.frameCount = 4801;
    v = *VideoMetadataEx::make(clip);
    EXPECT_EQ(v.timecodeEndStr, std::string("01:03:20:00"));
    EXPECT_EQ(v.timecodeEndValue, 19019);

    clip.startTimecode = Timecode::parse("01:00:00:00", rate("25"));
    clip.frameCount.reset();
    v = *VideoMetadataEx::make(clip);
    EXPECT_EQ(v.timecodeStartValue, 3600);
    EXPECT_EQ(v.timecodeTimescale, 1);
    EXPECT_EQ(v.timecodeEndStr, std::string("01:00:10:00"));
    EXPECT_EQ(v.timecodeEndValue, 3610);

    clip.startTimecode.reset();
    v = *VideoMetadataEx::make(clip);
    EXPECT_FALSE(v.timecodeStartValue);
    EXPECT_FALSE(v.timecodeEndValue);
    EXPECT_FALSE(v.timecodeStartStr);
}

TEST(VideoMetadataConversion, CaptureDateIsStoredAsTheWallClockOfItsZone) {
    auto clip = clipAt25();
    clip.captureDate = utcDate("2024-05-17 12:03:00");
    clip.captureDateTimeZone = Platform::TimeZone::named("Europe/Paris");
    auto v = *VideoMetadataEx::make(clip);
    EXPECT_EQ(v.captureDateTimeZoneID, std::string("Europe/Paris"));
    EXPECT_EQ(v.captureDate, utcDate("2024-05-17 14:03:00"));
    // The display shows that wall clock, the offset not applied again.
    EXPECT_EQ(v.captureDateText(), std::string("2024-05-17 | 14:03"));

    Platform::TimeZone::setCurrentForTesting("America/New_York");
    clip.captureDateTimeZone.reset();
    v = *VideoMetadataEx::make(clip);
    Platform::TimeZone::setCurrentForTesting("");
    EXPECT_FALSE(v.captureDateTimeZoneID);
    EXPECT_EQ(v.captureDate, utcDate("2024-05-17 08:03:00"));
    EXPECT_EQ(v.captureDateText(), std::string("2024-05-17 | 08:03"));
}

TEST(VideoTypeCodes, BothWays) {
    const std::vector<std::pair<std::int64_t, VideoType>> table = {
        {0, VideoType::MOV}, {1, VideoType::MP4}, {2, VideoType::MPEG}, {3, VideoType::MKV},
        {4, VideoType::MTS}, {5, VideoType::HEVC}, {6, VideoType::DV},  {7, VideoType::MXF},
        {8, VideoType::AVI}, {9, VideoType::RAW},  {99, VideoType::Unknown},
    };
    for (const auto& [c, type] : table) {
        EXPECT_EQ(videoTypeFromCode(c), type) << c;
        EXPECT_EQ(code(type), c);
    }
    EXPECT_FALSE(videoTypeFromCode(10));
    EXPECT_FALSE(videoTypeFromCode(-1));
}

TEST(VideoMetadataRecords, ColumnsAndKeyedForm) {
    EXPECT_EQ(columnNames<VideoMetadataEx>().size(), 60u);
    const auto& columns = VideoMetadataEx::allColumns();
    auto at = [&](const char* name) {
        return std::find_if(columns.begin(), columns.end(), [&](const char* c) { return std::string(c) == name; }) -
               columns.begin();
    };
    EXPECT_LT(at("cinematographer"), at("directorOfPhotography"));
    EXPECT_LT(at("metadataId"), at("summaryDurationValue"));
    EXPECT_EQ(at("tint") + 1, at("metadataId"));

    auto v = *VideoMetadataEx::make(clipAt25());
    auto json = Platform::JSON(v);
    EXPECT_EQ(json.at("streamType"), 1);
    EXPECT_FALSE(json.contains("id"));
    EXPECT_EQ(json.get<VideoMetadataEx>(), v);
    EXPECT_EQ(std::hash<VideoMetadataEx>()(json.get<VideoMetadataEx>()), std::hash<VideoMetadataEx>()(v));
    json["streamType"] = 6;
    EXPECT_THROW(json.get<VideoMetadataEx>(), Platform::DecodingError);
}

TEST(VideoMetadataRecords, StoredOncePerMetadataRecord) {
    PersistenceTests::MediaCatalog catalog;
    catalog.write([](Database& db) {
        PersistenceTests::MediaCatalog::addSource(db, 1, "S1");
        auto metadataId = PersistenceTests::MediaCatalog::addMetadata(db, "M1");
        PersistenceTests::MediaCatalog::addRepresentation(db, 1, "REP-1", metadataId);

        auto clip = clipAt25();
        clip.hasAudio = true;
        clip.audioSampleRate = 44100;
        clip.captureDate = utcDate("2024-05-17 12:03:00");
        clip.captureDateTimeZone = Platform::TimeZone::utc();
        auto v = *VideoMetadataEx::make(clip);
        v.metadataId = metadataId;
        VideoMetadataEx::saveForMetadata(db, v);
        ASSERT_TRUE(v.id);
        auto back = *fetchOne<VideoMetadataEx>(db, *v.id);
        EXPECT_EQ(back, v);
        EXPECT_EQ(db.fetchValue<std::string>("SELECT typeof(sampleRate) FROM videoMetadataEx"), std::string("integer"));

        auto again = *VideoMetadataEx::make(clip);
        again.metadataId = metadataId;
        again.scene = std::string("12");
        VideoMetadataEx::saveForMetadata(db, again);
        EXPECT_EQ(again.id, v.id);
        EXPECT_EQ(fetchCount<VideoMetadataEx>(db), 1);
        EXPECT_EQ(fetchOne<VideoMetadataEx>(db, *v.id)->scene, std::string("12"));

        auto reached = VideoMetadataEx::fetchForRepresentation(db, "REP-1");
        ASSERT_EQ(reached.size(), 1u);
        EXPECT_EQ(reached.front().id, v.id);
        EXPECT_TRUE(VideoMetadataEx::fetchForRepresentation(db, "REP-2").empty());
        EXPECT_EQ(again.metadata(db)->externalId, "M1");

        db.execute("UPDATE videoMetadataEx SET streamType = 99");
        EXPECT_EQ(fetchOne<VideoMetadataEx>(db, *v.id)->streamType, VideoStreamType::Unknown);
        db.execute("UPDATE videoMetadataEx SET streamType = 6");
        EXPECT_THROW(fetchOne<VideoMetadataEx>(db, *v.id), RowDecodingError);

        // The row goes with its metadata record.
        db.execute("DELETE FROM metadata WHERE id = ?", arguments(metadataId));
        EXPECT_EQ(fetchCount<VideoMetadataEx>(db), 0);
    });
}

TEST(VideoMetadataDisplay, StartAndEndTimecodes) {
    VideoMetadataEx v;
    v.timecodeFramerate = std::string("25");
    v.timecodeStartStr = std::string("01:00:00:00");
    v.durationValue = 250;
    v.timescale = 25;
    EXPECT_EQ(v.effectiveStartTimecode().text(), "01:00:00:00");
    EXPECT_EQ(v.effectiveStartTimecode().rate().text(), "25");
    EXPECT_EQ(v.effectiveEndTimecode().text(), "01:00:10:00");

    // An invalid stored text wins over the stored values, and falls back.
    v.timecodeStartStr = std::string("01:00:00:30");
    v.timecodeStartValue = 3600;
    v.timecodeTimescale = 1;
    v.videoFramerate = std::string("50p");
    EXPECT_FALSE(v.storedStartTimecode());
    EXPECT_EQ(v.effectiveStartTimecode().text(), "00:00:00:00");
    EXPECT_EQ(v.effectiveStartTimecode().rate().text(), "50");

    v.timecodeStartStr.reset();
    EXPECT_EQ(v.storedStartTimecode()->text(), "01:00:00:00");

    VideoMetadataEx bare;
    bare.videoFramerate = std::string("29.97i");
    EXPECT_EQ(bare.effectiveStartTimecode().text(), "00:00:00:00");
    EXPECT_EQ(bare.effectiveStartTimecode().rate().text(), "29.97");
    bare.videoFramerate.reset();
    EXPECT_EQ(bare.effectiveStartTimecode().rate().text(), "24");
    bare.videoFramerate = std::string("fps:12.500");
    EXPECT_EQ(bare.effectiveStartTimecode().rate().text(), "12.5");

    // A timescale that forms no media time counts as no duration.
    bare.durationValue = 10;
    bare.timescale = std::int64_t(1) << 40;
    EXPECT_EQ(bare.effectiveEndTimecode().text(), "00:00:00:00");
    // A sum beyond the timecode range falls back to zero.
    v.timecodeStartStr = std::string("99 23:59:59:00");
    v.durationValue = 3600;
    v.timescale = 1;
    EXPECT_EQ(v.effectiveEndTimecode().text(), "00:00:00:00");
    EXPECT_EQ(v.effectiveEndTimecode().rate().text(), "50");
}

TEST(VideoMetadataDisplay, TextsOfCodecsSizesAndRates) {
    VideoMetadataEx v;
    EXPECT_EQ(v.videoCodecText(), "-");
    EXPECT_EQ(v.dimensionsText(), "-");
    EXPECT_EQ(v.frameRateText(), "-");
    EXPECT_FALSE(v.captureDateText());

    const std::vector<std::pair<const char*, const char*>> codecs = {
        {"ProRes 422", "ProRes 422"},
        {"AVC Coding H.264 High", "H.264"},
        {"HEVC Main 10 H.265 x", "H.265"},
        {"Avid DNXxHD codec 1080", "DNXxHD"},
        {"avc coding h.264 high", "avc coding h.264 high"},
        {"Some Long Codec Name Here", "Some Long Codec Name Here"},
    };
    for (const auto& [codec, text] : codecs) {
        v.videoCodec = std::string(codec);
        EXPECT_EQ(v.videoCodecText(), text);
    }

    const std::vector<std::tuple<std::optional<std::int64_t>, const char*>> rotations = {
        {std::nullopt, "1920x1080"}, {0, "1920x1080"}, {90, "1080x1920(90\u00B0)"}, {180, "1080x1920(180\u00B0)"}};
    v.pixelWidth = 1920;
    v.pixelHeight = 1080;
    for (const auto& [rotation, text] : rotations) {
        v.rotation = rotation;
        EXPECT_EQ(v.dimensionsText(), text);
    }

    const std::vector<std::pair<const char*, const char*>> rates = {
        {"23.98p", "23.976 fps"}, {"25i", "25.000 fps"}, {"fps:12.500", "12.500 fps"},
        {"23.976", "-"},          {"59.94p", "59.940 fps"}, {"90p", "90.000 fps"},
    };
    for (const auto& [stored, text] : rates) {
        v.videoFramerate = std::string(stored);
        EXPECT_EQ(v.frameRateText(), text) << stored;
    }
}

TEST(VideoMetadataDisplay, AudioTextsDependOnHasAudio) {
    VideoMetadataEx v;
    v.audioCodec = std::string("AAC");
    v.sampleRate = 48000;
    v.channelCount = 2;
    EXPECT_EQ(v.audioCodecText(), localizedString("No Audio"));
    EXPECT_EQ(v.sampleRateText(), "");
    EXPECT_EQ(v.channelCountText(), "");
    v.hasAudio = true;
    EXPECT_EQ(v.audioCodecText(), "AAC");
    EXPECT_EQ(v.sampleRateText(), "48000 Hz");
    EXPECT_EQ(v.channelCountText(), "2 Ch");
    v.audioCodec = std::string("Linear PCM, 24 bit little-endian");
    EXPECT_EQ(v.audioCodecText(), "Linear PCM");
    v.audioCodec = std::string("linear pcm, 24 bit little-endian");
    EXPECT_EQ(v.audioCodecText(), "linear pcm, 24 bit little-endian");
    v.audioCodec.reset();
    v.sampleRate.reset();
    v.channelCount.reset();
    EXPECT_EQ(v.audioCodecText(), localizedString("No Audio"));
    EXPECT_EQ(v.sampleRateText(), "-");
    EXPECT_EQ(v.channelCountText(), "-");
}

TEST(VideoMetadataDisplay, SlateSymbols) {
    VideoMetadataEx v;
    EXPECT_FALSE(v.environmentSymbolName());
    EXPECT_FALSE(v.dayNightSymbolName());
    const std::vector<std::pair<const char*, const char*>> environments = {
        {"Interior", "house"}, {"EXTERIOR", "mountains.2"}, {"studio", "questionmark.circle.dashed"}};
    for (const auto& [text, symbol] : environments) {
        v.environment = std::string(text);
        EXPECT_EQ(v.environmentSymbolName(), std::string(symbol));
    }
    const std::vector<std::pair<const char*, const char*>> times = {
        {"Night", "moon"}, {"day", "sun.max"}, {"Dusk", "questionmark.circle.dashed"}};
    for (const auto& [text, symbol] : times) {
        v.dayNight = std::string(text);
        EXPECT_EQ(v.dayNightSymbolName(), std::string(symbol));
    }
}
