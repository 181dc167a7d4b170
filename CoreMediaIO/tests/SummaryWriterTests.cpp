#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "CoreMediaIO/Video/AVExtensions/AVAssetImageGenerator.h"
#include "CoreMediaIO/Video/Summary/AVFVideoSummaryWriter.h"
#include "CoreMediaIO/Web/StoryboardThumbnailInfo.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;

namespace {

struct Packet {
    std::int64_t pts = 0, duration = 0;
    std::vector<std::uint8_t> data;
};
struct Stream {
    ::AVMediaType type;
    AVRational timeBase;
    std::int64_t duration = 0;
    std::vector<Packet> packets;
};

// Every packet of a movie, by stream, as FFmpeg's demuxer reads them.
std::vector<Stream> packetsOf(const std::filesystem::path& path) {
    AVFormatContext* format = nullptr;
    QuilloTest::check(avformat_open_input(&format, path.c_str(), nullptr, nullptr), "open");
    QuilloTest::check(avformat_find_stream_info(format, nullptr), "info");
    std::vector<Stream> streams;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        streams.push_back({format->streams[i]->codecpar->codec_type, format->streams[i]->time_base,
                           format->streams[i]->duration, {}});
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        streams[packet->stream_index].packets.push_back(
            {packet->pts, packet->duration, std::vector<std::uint8_t>(packet->data, packet->data + packet->size)});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return streams;
}

std::pair<int, int> sheetSize(const std::filesystem::path& path) {
    AVFormatContext* format = nullptr;
    QuilloTest::check(avformat_open_input(&format, path.c_str(), nullptr, nullptr), "open");
    QuilloTest::check(avformat_find_stream_info(format, nullptr), "info");
    const std::pair<int, int> size{format->streams[0]->codecpar->width, format->streams[0]->codecpar->height};
    avformat_close_input(&format);
    return size;
}

std::uint32_t frameNumber(const Packet& p) {
    return std::uint32_t(p.data.at(0)) << 24 | std::uint32_t(p.data.at(1)) << 16 | std::uint32_t(p.data.at(2)) << 8 | p.data.at(3);
}

const Stream& streamOf(const std::vector<Stream>& streams, ::AVMediaType type) {
    for (const auto& s : streams)
        if (s.type == type)
            return s;
    throw std::runtime_error("no such stream");
}

std::vector<double> seconds(const std::vector<SummarySnapshot>& snapshots) {
    std::vector<double> out;
    for (const auto& s : snapshots)
        out.push_back(s.time.seconds());
    return out;
}

Core::CGImageRef greyImage(int w, int h, std::uint8_t level) {
    Core::CGImage::Format format;
    format.bitmapInfo = static_cast<std::uint32_t>(Core::CGImageAlphaInfo::noneSkipLast);
    format.colorSpace = Core::CGColorSpace::named(Core::CGColorSpace::sRGB);
    Platform::Data bytes(std::size_t(w) * h * 4, level);
    return Core::CGImage::make(w, h, format, bytes);
}

SummaryWriterSettings summarySettings(std::vector<VideoSnapshotPolicy> policies = VideoSnapshotPolicies::defaultList()) {
    SummaryWriterSettings s;
    s.format = AVFileType::mov;
    s.preset = "AVOutputSettingsPreset640x480";
    s.captureInterval = 1;
    s.maxThumbnailSize = Core::ThumbnailsSize::small;
    s.snapshotPolicies = std::move(policies);
    return s;
}

class SummaryWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        TavikCoreMediaIOModule::resetForTesting();
        TavikCoreMediaIOModule::setup(Platform::LogLevel::verbose, log.logger());
    }
    void TearDown() override { TavikCoreMediaIOModule::resetForTesting(); }
    std::filesystem::path movie(const std::string& name, QuilloTest::MovieOptions options) {
        auto path = dir.path() / name;
        QuilloTest::writeMovie(path, options);
        return path;
    }
    // Two seconds at 25 fps, each frame a grey level of its own.
    std::filesystem::path twoSeconds(const std::string& timecode = "10:00:00:00") {
        QuilloTest::MovieOptions options;
        options.frames = 50;
        options.timecode = timecode;
        options.audio = false;
        options.greyLevel = [](int i) { return 20 + 4 * i; };
        return movie("source.mov", options);
    }
    QuilloTest::RecordingLogger log;
    QuilloTest::TempDir dir{"coremediaio-summary"};
};

} // namespace

TEST_F(SummaryWriterTest, GridsAndTolerancesOfTheDefaultPolicies) {
    const auto settings = summarySettings();
    const struct {
        double duration;
        std::size_t count;
        double second, last;
        double tolerance; // -1: unlimited
    } cases[] = {
        {45, 91, 0.5, 45, 0}, {90, 46, 2, 90, 1}, {60, 121, 0.5, 60, 0.25}, {3 * 3600, 541, 20, 10800, -1},
    };
    for (const auto& c : cases) {
        const auto grid = settings.snapshotTimes(c.duration);
        ASSERT_EQ(grid.size(), c.count) << c.duration;
        EXPECT_EQ(grid[1], c.second);
        EXPECT_EQ(grid.back(), c.last);
        const auto tolerance = settings.generationTolerance(c.duration);
        if (c.tolerance < 0) {
            EXPECT_TRUE(tolerance.flags & CMTime::positiveInfinity);
        } else {
            EXPECT_EQ(tolerance.seconds(), c.tolerance) << c.duration;
        }
    }
    EXPECT_EQ(settings.generationTolerance(90).timescale, 100);
    auto bare = summarySettings({});
    bare.captureInterval = 0;
    EXPECT_EQ(bare.snapshotTimes(7), (std::vector<double>{0, 7}));
    EXPECT_EQ(bare.snapshotTimes(0), (std::vector<double>{0}));
    bare.captureInterval = 3;
    EXPECT_EQ(bare.snapshotTimes(10), (std::vector<double>{0, 3, 6, 9, 10}));
    EXPECT_EQ(bare.snapshotTimes(9.002), (std::vector<double>{0, 3, 6, 9}));
}

TEST_F(SummaryWriterTest, SuppliedFramesReplaceTheGridTimesNearThem) {
    auto image = greyImage(4, 4, 100);
    auto settings = summarySettings({VideoSnapshotPolicy::usingFrames({{CMTime::make(2, 1), image}, {CMTime::make(1, 1), image}}),
                                     VideoSnapshotPolicy::by(0, 1)});
    const auto snapshots = settings.getSnapshots(CMTime::make(2400, 600));
    EXPECT_EQ(seconds(snapshots), (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(snapshots[0].image);
    EXPECT_TRUE(snapshots[1].image);
    EXPECT_TRUE(snapshots[2].image);
    EXPECT_EQ(snapshots[1].time, CMTime::make(600, 600));
    EXPECT_FALSE(snapshots[3].image);

    // Without a matching interval only the supplied frames, in time order.
    settings.snapshotPolicies.pop_back();
    EXPECT_EQ(seconds(settings.getSnapshots(CMTime::make(2400, 600))), (std::vector<double>{1, 2}));
}

TEST_F(SummaryWriterTest, SuppliedFramesOutsideTheVideoFallBackToTheGrid) {
    auto settings = summarySettings({VideoSnapshotPolicy::usingFrames({{CMTime::make(4, 1), nullptr}}),
                                     VideoSnapshotPolicy::by(0, 2)});
    EXPECT_EQ(seconds(settings.getSnapshots(CMTime::make(4, 1))), (std::vector<double>{0, 2, 4}));
    EXPECT_TRUE(log.contains("SummaryWriter | requested frame at 4.0s is at or past the video duration (4.0s) and was dropped"));
    EXPECT_TRUE(log.contains("SummaryWriter | all 1 requested frame(s) fell outside the video: falling back to the "
                             "striding grid, the supplied images are discarded"));
}

TEST_F(SummaryWriterTest, TimecodeSamples) {
    const auto& rates = TimecodeFrameRate::standardRates();
    auto rate = [&](const std::string& name) {
        return *std::find_if(rates.begin(), rates.end(), [&](const auto& r) { return r.stringValue() == name; });
    };
    const auto hour = Timecode::fromFrames(90000, rate("25"));
    const auto sample = makeTimecodeSampleBuffer(hour, CMTime::make(300, 2500), CMTime::make(100, 2500));
    EXPECT_EQ(*sample.data, (Platform::Data{0x00, 0x01, 0x5F, 0x90}));
    EXPECT_EQ(sample.formatDescription->frameQuanta, 25u);
    EXPECT_EQ(sample.formatDescription->frameDuration, CMTime::make(100, 2500));
    EXPECT_EQ(sample.formatDescription->timecodeFlags, kTimecode24HourMaxFlag);
    EXPECT_EQ(sample.presentationTime, CMTime::make(300, 2500));

    const auto ntsc = makeTimecodeSampleBuffer(Timecode::fromFrames(10, rate("29.97d")), CMTime::zero(),
                                               CMTime::make(1001, 30000));
    EXPECT_EQ(ntsc.formatDescription->frameDuration, CMTime::make(1001, 30000));
    EXPECT_EQ(ntsc.formatDescription->frameQuanta, 30u);
    EXPECT_EQ(ntsc.formatDescription->timecodeFlags, kTimecode24HourMaxFlag | kTimecodeDropFrameFlag);
    EXPECT_EQ(timecodeFrameDuration(TimecodeFrameRate::custom(12.5)), CMTime::make(10000, 125000));
}

TEST_F(SummaryWriterTest, ASummaryKeepsEachSnapshotsSourceTimecode) {
    const auto source = twoSeconds();
    const auto output = dir.path() / "summaries" / "summary.mov";
    auto writer = AVFVideoSummaryWriter::make(AVURLAsset::make(source), output, summarySettings({VideoSnapshotPolicy::by(0, 0.5)}));
    EXPECT_EQ(writer->engineName(), "AVFoundation");
    writer->createSummary({});

    const auto streams = packetsOf(output);
    const auto& video = streamOf(streams, AVMEDIA_TYPE_VIDEO);
    const auto& timecode = streamOf(streams, AVMEDIA_TYPE_DATA);
    ASSERT_EQ(video.packets.size(), 5u);
    ASSERT_EQ(timecode.packets.size(), 5u);
    // Frames one source frame apart; the timecodes those of the snapshots (0, 0.48, 1.0, 1.48 and the last frame, 1.96 s).
    const std::uint32_t expected[] = {900000, 900012, 900025, 900037, 900049};
    std::vector<std::int64_t> presented;
    for (const auto& p : video.packets)
        presented.push_back(av_rescale_q(p.pts, video.timeBase, AVRational{1, 2500}));
    std::sort(presented.begin(), presented.end());
    EXPECT_EQ(presented, (std::vector<std::int64_t>{0, 100, 200, 300, 400}));
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(av_rescale_q(timecode.packets[i].pts, timecode.timeBase, AVRational{1, 2500}), std::int64_t(i) * 100);
        EXPECT_EQ(frameNumber(timecode.packets[i]), expected[i]) << i;
    }
    auto asset = AVURLAsset::make(output);
    EXPECT_EQ(asset->firstTrack(CoreMediaIO::AVMediaType::video)->naturalSize, (Core::CGSize{640, 480}));
    // The session ends at the source's duration.
    EXPECT_NEAR(asset->duration().seconds(), 2.0, 0.05);
    EXPECT_EQ(loadStartTimecode(output), (StartTimecode{900000, 25, false}));
    // The third frame is the source's frame 25.
    AVAssetImageGenerator generator(asset);
    const auto grey = generator.image(CMTime::make(250, 2500))->grayscaleBytes();
    EXPECT_NEAR(grey.at(grey.size() / 2), (20 + 4 * 25 - 16) * 255.0 / 219.0, 8);
    EXPECT_FALSE(std::filesystem::exists(output.parent_path() / ".summary.mov.partial"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(output.parent_path()), {}), 1);
}

TEST_F(SummaryWriterTest, ASuppliedFrameWinsOverAGeneratedOneAtTheSameTime) {
    const auto source = twoSeconds("00:00:00:00");
    const auto output = dir.path() / "summary.mov";
    auto settings = summarySettings({VideoSnapshotPolicy::usingFrames({{CMTime::make(12, 25), greyImage(64, 48, 200)}}),
                                     VideoSnapshotPolicy::by(0, 0.5)});
    AVFVideoSummaryWriter::make(AVURLAsset::make(source), output, settings)->createSummary({});
    EXPECT_TRUE(log.contains("VideoSummaryWriter | AVF | Generated frame at 0.48s is not after the previous summary frame at 0.48s"));
    const auto streams = packetsOf(output);
    const auto& timecode = streamOf(streams, AVMEDIA_TYPE_DATA);
    ASSERT_EQ(timecode.packets.size(), 5u);
    EXPECT_EQ(frameNumber(timecode.packets[1]), 12u);
}

TEST_F(SummaryWriterTest, SnapshotsPastTwentyFourHoursAreSkipped) {
    const auto source = twoSeconds("23:59:59:00");
    const auto output = dir.path() / "summary.mov";
    AVFVideoSummaryWriter::make(AVURLAsset::make(source), output, summarySettings({VideoSnapshotPolicy::by(0, 0.5)}))
        ->createSummary({});
    const auto streams = packetsOf(output);
    EXPECT_EQ(streamOf(streams, AVMEDIA_TYPE_DATA).packets.size(), 2u);
    EXPECT_EQ(log.count("VideoSummaryWriter | AVF | Error creating buffers at "), 3u);
}

TEST_F(SummaryWriterTest, ConstructionAndWritingFailures) {
    QuilloTest::MovieOptions silentFilm;
    silentFilm.video = false;
    const auto audioOnly = movie("audio.mov", silentFilm);
    try {
        AVFVideoSummaryWriter::make(AVURLAsset::make(audioOnly), dir.path() / "s.mov", summarySettings());
        ADD_FAILURE();
    } catch (const AVFVideoSummaryWriterErrors& e) {
        EXPECT_EQ(e.code(), AVFVideoSummaryWriterErrors::Code::noVideoTrack);
        EXPECT_EQ(e.url(), audioOnly);
    }

    const auto output = dir.path() / "summary.mov";
    std::ofstream(output) << "an older summary";
    auto writer = AVFVideoSummaryWriter::make(AVURLAsset::make(twoSeconds()), output, summarySettings());
    Platform::CancellationToken cancelled;
    cancelled.cancel();
    try {
        writer->createSummary(cancelled);
        ADD_FAILURE();
    } catch (const AVFVideoSummaryWriterErrors& e) {
        EXPECT_EQ(e.code(), AVFVideoSummaryWriterErrors::Code::writingInterrupted);
    }
    EXPECT_FALSE(std::filesystem::exists(output));

    auto refused = AVFVideoSummaryWriter::make(AVURLAsset::make(dir.path() / "source.mov"), output, summarySettings());
    refused->assetWriter()->faults.refuseStart = true;
    try {
        refused->createSummary({});
        ADD_FAILURE();
    } catch (const AVFVideoSummaryWriterErrors& e) {
        EXPECT_EQ(e.code(), AVFVideoSummaryWriterErrors::Code::cannotStartWriting);
        EXPECT_EQ(e.url(), output);
    }
}

TEST_F(SummaryWriterTest, ARefusedTimecodeSampleEndsTheSummary) {
    const auto output = dir.path() / "summary.mov";
    auto writer = AVFVideoSummaryWriter::make(AVURLAsset::make(twoSeconds()), output, summarySettings({VideoSnapshotPolicy::by(0, 0.5)}));
    writer->assetWriter()->faults.refuseAppend = [](CoreMediaIO::AVMediaType type, const CMTime& at) {
        return type == CoreMediaIO::AVMediaType::timecode && at.seconds() > 0.1;
    };
    try {
        writer->createSummary({});
        ADD_FAILURE();
    } catch (const AVFVideoSummaryWriterErrors& e) {
        EXPECT_EQ(e.code(), AVFVideoSummaryWriterErrors::Code::timecodeTrackDesynchronised);
    }
    EXPECT_FALSE(std::filesystem::exists(output));
}

// --- storyboards -------------------------------------------------------------------------------------------

TEST_F(SummaryWriterTest, AStoryboardSheetAndItsDescription) {
    const auto source = twoSeconds();
    const auto sheetURL = dir.path() / "web" / "storyboard.jpg";
    const auto infoURL = dir.path() / "web" / "storyboard.json";
    std::filesystem::create_directories(sheetURL.parent_path());
    std::ofstream(sheetURL) << "old sheet";
    std::ofstream(infoURL) << "old description";
    auto writer = AVFVideoSummaryWriter::make(AVURLAsset::make(source), dir.path() / "summary.mov", summarySettings());
    writer->createStoryboardAssets(sheetURL, infoURL);

    std::ifstream in(infoURL);
    const auto json = nlohmann::json::parse(in);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"tileHeight", "tileWidth", "tiles", "url"}));
    const auto info = json.get<StoryboardThumbnailInfo>();
    EXPECT_EQ(info.url, absoluteFileURLString(sheetURL));
    EXPECT_EQ(info.tileWidth, 64);
    EXPECT_EQ(info.tileHeight, 48);
    ASSERT_EQ(info.tiles.size(), 100u);
    EXPECT_EQ(info.tiles[23], (ThumbnailStoryboardTile{info.tiles[23].startTime, 192, 96}));
    EXPECT_NEAR(info.tiles[50].startTime, 1.0, 0.041);
    EXPECT_TRUE(std::is_sorted(info.tiles.begin(), info.tiles.end(),
                               [](const auto& a, const auto& b) { return a.startTime < b.startTime; }));
    const auto sheet = packetsOf(sheetURL);
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_EQ(sheet[0].type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(sheetSize(sheetURL), (std::pair<int, int>{640, 480}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sheetURL.parent_path()), {}), 2);
}

TEST_F(SummaryWriterTest, AStoryboardWithoutPicturesWritesNothing) {
    const auto sheetURL = dir.path() / "storyboard.jpg";
    const auto infoURL = dir.path() / "storyboard.json";
    std::ofstream(sheetURL) << "old sheet";
    std::ofstream(infoURL) << "old description";
    // Every decoding fails once the source is gone.
    auto writer = AVFVideoSummaryWriter::make(AVURLAsset::make(twoSeconds()), dir.path() / "s.mov", summarySettings());
    std::filesystem::remove(dir.path() / "source.mov");
    EXPECT_THROW(writer->createStoryboardAssets(sheetURL, infoURL), ImageStoryboardWriterErrors);
    EXPECT_FALSE(std::filesystem::exists(sheetURL));
    EXPECT_FALSE(std::filesystem::exists(infoURL));
    EXPECT_TRUE(log.contains("StoryboardWriter | AVF | Error generating video snapshot at "));
}

TEST_F(SummaryWriterTest, ASheetThatCannotBeWrittenLeavesNoDescription) {
    const auto source = twoSeconds();
    // The sheet's folder is a file: the sheet cannot be written.
    std::ofstream(dir.path() / "blocked") << "a file";
    const auto sheetURL = dir.path() / "blocked" / "storyboard.jpg";
    const auto infoURL = dir.path() / "storyboard.json";
    auto writer = AVFVideoSummaryWriter::make(AVURLAsset::make(source), dir.path() / "summary.mov", summarySettings());
    try {
        writer->createStoryboardAssets(sheetURL, infoURL);
        ADD_FAILURE();
    } catch (const ImageStoryboardWriterErrors& e) {
        EXPECT_EQ(e.code(), ImageStoryboardWriterErrors::Code::cannotCreateStoryboardThumbnail);
    }
    EXPECT_FALSE(std::filesystem::exists(infoURL));
}
