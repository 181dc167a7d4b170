#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "CoreMediaIO/LUTs/LUTManager.h"
#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "CoreMediaIO/Video/Summary/AVFVideoSummaryWriter.h"
#include "CoreMediaIO/Video/Summary/VideoSummaryReader.h"
#include "CubeFixtures.h"
#include "Platform/Defaults/UserDefaults.h"
#include "tests/support/Eventually.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;

namespace {

double centreGrey(const Core::CGImage& image) {
    const auto grey = image.grayscaleBytes();
    return grey.at((image.height() / 2) * image.width() + image.width() / 2);
}

// A reader of scripted samples: BGRA frames, some without an image buffer, or a read that hangs.
class ScriptedReader : public AVAssetReader {
public:
    ScriptedReader(int samples, int withoutImage = -1, int hangAt = -1)
        : samples_(samples), withoutImage_(withoutImage), hangAt_(hangAt) {}
    bool canAdd(const AVAssetReaderOutputSettings&) const override { return true; }
    void add(const AVAssetReaderOutputSettings&) override {}
    bool startReading() override {
        status_ = Status::reading;
        return true;
    }
    Status status() const override { return status_; }
    std::optional<std::string> error() const override { return std::nullopt; }
    CMSampleBufferRef copyNextSampleBuffer() override {
        const int index = reads++;
        if (index == hangAt_)
            release.get_future().wait();
        if (index >= samples_)
            return nullptr;
        auto sample = std::make_shared<CMSampleBuffer>();
        if (index != withoutImage_)
            sample->imageBuffer = CVPixelBuffer::make(fourCC("BGRA"), 16, 12);
        return sample;
    }
    void cancelReading() override {
        status_ = Status::cancelled;
        ++cancels;
    }
    std::atomic<int> reads{0}, cancels{0};
    std::promise<void> release;

private:
    int samples_, withoutImage_, hangAt_;
    std::atomic<Status> status_{Status::unknown};
};

class VideoSummaryReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        TavikCoreMediaIOModule::resetForTesting();
        TavikCoreMediaIOModule::setup(Platform::LogLevel::verbose, log.logger());
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        savedConfig = previous ? std::optional<std::string>(std::string(previous)) : std::nullopt;
        setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    }
    void TearDown() override {
        savedConfig ? setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
        TavikCoreMediaIOModule::resetForTesting();
    }
    std::filesystem::path movie(const std::string& name, QuilloTest::MovieOptions options) {
        auto path = dir.path() / name;
        QuilloTest::writeMovie(path, options);
        return path;
    }
    // A summary of five snapshots of a two-second source starting at 10:00:00:00.
    std::filesystem::path summary() {
        QuilloTest::MovieOptions options;
        options.frames = 50;
        options.timecode = "10:00:00:00";
        options.audio = false;
        options.greyLevel = [](int i) { return 20 + 4 * i; };
        const auto source = movie("source.mov", options);
        SummaryWriterSettings settings;
        settings.format = AVFileType::mov;
        settings.preset = "AVOutputSettingsPreset640x480";
        settings.maxThumbnailSize = Core::ThumbnailsSize::small;
        settings.snapshotPolicies = {VideoSnapshotPolicy::by(0, 0.5)};
        const auto output = dir.path() / "summary.mov";
        AVFVideoSummaryWriter::make(AVURLAsset::make(source), output, settings)->createSummary({});
        return output;
    }
    VideoSummaryReader reader(const std::filesystem::path& path, Core::ThumbnailsSize size = Core::ThumbnailsSize::small) {
        return VideoSummaryReader(AVURLAsset::make(path), size, std::nullopt);
    }

    QuilloTest::RecordingLogger log;
    QuilloTest::TempDir dir{"coremediaio-summaryreader"};
    std::optional<std::string> savedConfig;
};

} // namespace

TEST_F(VideoSummaryReaderTest, FramesComeBackSmallWithTheirSourceTimecodes) {
    auto r = reader(summary());
    const auto frames = r.extractVideoFrames(1);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].timecode.stringValue(), "10:00:00:00");
    EXPECT_EQ(frames[2].timecode.stringValue(), "10:00:01:00");
    ASSERT_TRUE(frames[2].image);
    EXPECT_EQ(frames[2].image->width(), 128u);
    EXPECT_EQ(frames[2].image->height(), 96u);
    EXPECT_NEAR(centreGrey(*frames[2].image), (20 + 4 * 25 - 16) * 255.0 / 219.0, 8);
    EXPECT_EQ(r.startTimecode()->stringValue(), "10:00:00:00");

    const auto strided = r.extractVideoFrames(3);
    ASSERT_EQ(strided.size(), 2u);
    EXPECT_EQ(strided[1].timecode.stringValue(), frames[3].timecode.stringValue());
    EXPECT_EQ(r.extractVideoFrames(0).size(), 5u);
    EXPECT_EQ(r.extractVideoFrames(-2).size(), 5u);

    // A size above the summary's never enlarges it.
    const auto large = reader(dir.path() / "summary.mov", Core::ThumbnailsSize::huge).extractVideoFrames(4);
    ASSERT_EQ(large.size(), 2u) << ::testing::PrintToString(log.linesContaining("VideoSummaryReader"));
    ASSERT_TRUE(large[0].image) << ::testing::PrintToString(log.linesContaining("VideoSummaryReader"));
    EXPECT_EQ(large[0].image->width(), 640u);

    auto images = r.extractImages();
    int count = 0;
    while (images->next(Platform::CancellationToken()))
        ++count;
    EXPECT_EQ(count, 5);
}

TEST_F(VideoSummaryReaderTest, SingleFramesCountFromZero) {
    auto r = reader(summary());
    const auto frame = r.extractFrame(2);
    EXPECT_EQ(frame.timecode.stringValue(), "00:00:00:02");
    EXPECT_EQ(r.extractFrame(0).timecode.stringValue(), "00:00:00:00");
    EXPECT_NEAR(centreGrey(*frame.image), (20 + 4 * 25 - 16) * 255.0 / 219.0, 8);
    EXPECT_EQ(r.frameCount(), 50);
    EXPECT_EQ(double(r.durationValue()) / r.durationTimescale(), 2.0);
    EXPECT_THROW(r.extractFrame(-1), VideoSummaryReaderErrors);
}

TEST_F(VideoSummaryReaderTest, SummariesWithoutVideoOrTimecodes) {
    QuilloTest::MovieOptions silent;
    silent.video = false;
    auto noVideo = reader(movie("audio.mov", silent));
    EXPECT_THROW(noVideo.extractVideoFramesStream(1), VideoSummaryReaderErrors);
    try {
        noVideo.extractFrame(0);
        ADD_FAILURE();
    } catch (const VideoSummaryReaderErrors& e) {
        EXPECT_EQ(e.code(), VideoSummaryReaderErrors::Code::noVideoTrack);
    }

    QuilloTest::MovieOptions plain;
    plain.audio = false;
    auto noTimecodes = reader(movie("plain.mov", plain));
    try {
        noTimecodes.extractVideoFramesStream(1);
        ADD_FAILURE();
    } catch (const VideoSummaryReaderErrors& e) {
        EXPECT_EQ(e.code(), VideoSummaryReaderErrors::Code::failedToExtractTimecodes);
    }
    EXPECT_TRUE(noTimecodes.extractFrame(1).image);
    auto images = noTimecodes.extractImages();
    EXPECT_FALSE(images->next(Platform::CancellationToken()));
    EXPECT_TRUE(log.contains("VideoSummaryReader | AVF | An error occurs in extracting video Frame: failedToExtractTimecodes"));
}

TEST_F(VideoSummaryReaderTest, OnlySamplesWithATimecodeAreYielded) {
    // Ten frames, one timecode sample.
    QuilloTest::MovieOptions options;
    options.frames = 10;
    options.audio = false;
    options.timecode = "01:00:00:00";
    auto r = reader(movie("short.mov", options));
    EXPECT_EQ(r.extractVideoFrames(1).size(), 1u);
}

TEST_F(VideoSummaryReaderTest, ASampleWithoutPictureGivesAFrameWithoutImage) {
    auto path = summary();
    auto scripted = std::make_shared<ScriptedReader>(4, 1);
    auto r = reader(path);
    r.readerFactory = [&](const std::filesystem::path&) { return scripted; };
    const auto frames = r.extractVideoFrames(1);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_TRUE(frames[0].image);
    EXPECT_FALSE(frames[1].image);
    EXPECT_TRUE(frames[2].image);
    EXPECT_EQ(log.count("VideoSummaryReader | Could not realize frame #1 from summary at file://"), 1u);
    EXPECT_GE(scripted->cancels, 1);
}

TEST_F(VideoSummaryReaderTest, APullThatTakesTooLongEndsTheStream) {
    auto path = summary();
    auto scripted = std::make_shared<ScriptedReader>(5, -1, 2);
    auto r = reader(path);
    r.readerFactory = [&](const std::filesystem::path&) { return scripted; };
    // Generous, so that only the hanging read runs out of time on a loaded machine.
    r.pullTimeout = std::chrono::milliseconds(2000);
    {
        auto stream = r.extractVideoFramesStream(1);
        EXPECT_TRUE(stream.next());
        EXPECT_TRUE(stream.next());
        EXPECT_FALSE(stream.next());
        EXPECT_FALSE(stream.next());
    }
    // Giving the stream up does not wait for the read that hangs.
    EXPECT_EQ(scripted->cancels, 0);
    scripted->release.set_value();
    EXPECT_EQ(log.count("VideoSummaryReader | No frame decoded in 2.0 s from summary at file://"), 1u);
    EXPECT_TRUE(QuilloTest::eventually([&] { return scripted->cancels >= 1; }));
}

TEST_F(VideoSummaryReaderTest, StoppingTheIterationCancelsTheReader) {
    auto path = summary();
    auto scripted = std::make_shared<ScriptedReader>(5);
    auto r = reader(path);
    r.readerFactory = [&](const std::filesystem::path&) { return scripted; };
    {
        auto stream = r.extractVideoFramesStream(1);
        EXPECT_TRUE(stream.next());
    }
    EXPECT_EQ(scripted->cancels, 1);
    EXPECT_EQ(scripted->reads, 1);
}

TEST_F(VideoSummaryReaderTest, TheCameraLUTIsLookedUpOnceWhenBothDefaultsAreSet) {
    auto path = summary();
    auto defaults = Platform::UserDefaults::standard();
    defaults.set("Invert.cube", "camera_lut_name");
    EXPECT_FALSE(reader(path).cameraFilterNeedsSetting());

    const auto folder = dir.path() / "Looks";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Invert.cube") << CoreMediaIOTest::cubeText(2, CoreMediaIOTest::invert);
    const LUTSource source("Looks", folder);
    LUTManager::shared().addSource(source);

    defaults.set("Unknown", "camera_lut_source");
    auto unknown = reader(path);
    ASSERT_TRUE(unknown.cameraFilterNeedsSetting());
    const double plain = centreGrey(*unknown.extractFrame(2).image);
    EXPECT_FALSE(unknown.cameraFilterNeedsSetting());

    defaults.set(source.id.c_str(), "camera_lut_source");
    auto looked = reader(path);
    const double inverted = centreGrey(*looked.extractFrame(2).image);
    EXPECT_NEAR(inverted, 255 - plain, 6);
    LUTManager::shared().reset();
}
