#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "CoreMediaIO/Video/AVExtensions/AVAssetImageGenerator.h"
#include "CoreMediaIO/Video/Proxy/AVFoundation/AVFAudioProvider.h"
#include "CoreMediaIO/Video/Proxy/AVFoundation/AVFFrameProvider.h"
#include "CoreMediaIO/Video/Proxy/ProxyWriter.h"
#include "tests/support/Eventually.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;

namespace {

// Frames of a known size and grey level, made in memory.
class MemoryFrameSource : public AsyncFrameSource {
public:
    MemoryFrameSource(int frames, double rate, std::size_t w, std::size_t h, std::function<void(CVPixelBuffer&, int)> tag)
        : frames_(frames), rate_(rate), w_(w), h_(h), tag_(std::move(tag)) {}
    std::optional<Frame> nextFrame(const Platform::CancellationToken& token) override {
        token.throwIfCancelled();
        if (index_ >= frames_)
            return std::nullopt;
        auto buffer = CVPixelBuffer::make(fourCC("420v"), w_, h_);
        std::fill(buffer->planes[0].bytes.begin(), buffer->planes[0].bytes.end(), std::uint8_t(60 + index_ * 20));
        std::fill(buffer->planes[1].bytes.begin(), buffer->planes[1].bytes.end(), std::uint8_t(128));
        if (tag_)
            tag_(*buffer, index_);
        handedOut.push_back(buffer);
        const auto timescale = exactMediaTimeScale(rate_).value_or(600);
        const int i = index_++;
        return Frame{buffer, CMTime::makeWithSeconds(i / rate_, timescale)};
    }
    std::vector<CVPixelBufferRef> handedOut;

private:
    int frames_, index_ = 0;
    double rate_;
    std::size_t w_, h_;
    std::function<void(CVPixelBuffer&, int)> tag_;
};

class MemoryFrameProvider : public FrameProvider, public std::enable_shared_from_this<MemoryFrameProvider> {
public:
    double rate = 25;
    Core::CGSize size{320, 180};
    int frames = 5;
    std::optional<StartTimecode> timecode;
    std::function<void(CVPixelBuffer&, int)> tag;
    std::shared_ptr<MemoryFrameSource> source;

    CMTime duration() const override { return CMTime::makeWithSeconds(frames / rate, 600); }
    std::optional<double> dataRate() const override { return std::nullopt; }
    double frameRate() const override { return rate; }
    Core::CGSize originalVideoSize() const override { return size; }
    Core::CGAffineTransform preferredTransform() const override { return {}; }
    FrameProviderVideoSettings videoSettings() const override { return {}; }
    std::optional<StartTimecode> startTimecode() const override { return timecode; }
    void prepare() override {}
    FrameStream makeFrameStream() override {
        source = std::make_shared<MemoryFrameSource>(frames, rate, std::size_t(size.width), std::size_t(size.height), tag);
        return FrameStream{shared_from_this(), source, Core::AsyncSemaphore::make(10)};
    }
};

class FailingAudioProvider : public AudioProvider {
public:
    void prepare() override { throw AudioProviderErrors(AudioProviderErrors::Code::noReader); }
    AudioSampleStream makeSampleStream() override { return NoAudioProvider().makeSampleStream(); }
};

// The timecode FFmpeg's demuxer gives the video stream through its reference to the timecode track.
std::string videoStreamTimecode(const std::filesystem::path& path) {
    AVFormatContext* format = nullptr;
    QuilloTest::check(avformat_open_input(&format, path.c_str(), nullptr, nullptr), "open");
    std::string timecode;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            if (const auto* entry = av_dict_get(format->streams[i]->metadata, "timecode", nullptr, 0))
                timecode = entry->value;
    avformat_close_input(&format);
    return timecode;
}

double meanGrey(const Core::CGImage& image) {
    const auto bytes = image.grayscaleBytes();
    double sum = 0;
    for (auto b : bytes)
        sum += b;
    return bytes.empty() ? -1 : sum / double(bytes.size());
}

class ProxyWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        TavikCoreMediaIOModule::resetForTesting();
        TavikCoreMediaIOModule::setup(Platform::LogLevel::verbose, log.logger());
    }
    void TearDown() override { TavikCoreMediaIOModule::resetForTesting(); }

    static ProxySettings settings(ProxyLongDimension dimension = ProxyLongDimension::w320,
                                  std::string format = AVFileType::mov) {
        ProxySettings s;
        s.format = std::move(format);
        s.longDimension = dimension;
        return s;
    }
    // Only the finished proxy may be in the folder: no partial files.
    std::vector<std::string> folderContents() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    QuilloTest::RecordingLogger log;
    QuilloTest::TempDir dir{"coremediaio-proxywriter"};
};

} // namespace

TEST_F(ProxyWriterTest, ProxyOfAMovieKeepsItsPicturesAudioAndStartTimecode) {
    QuilloTest::MovieOptions options;
    options.width = 1920;
    options.height = 1080;
    options.frames = 4;
    options.timecode = "01:00:00:00";
    options.audioSeconds = 0.2;
    options.greyLevel = [](int i) { return 40 + 50 * i; };
    const auto source = dir.path() / "source.mov";
    QuilloTest::writeMovie(source, options);
    const auto proxySettings = settings(ProxyLongDimension::w640);

    auto frames = AVFFrameProvider::make(source, {}, proxySettings.outputSize({1920, 1080}), std::nullopt);
    auto audio = AVFAudioProvider::make(source);
    ASSERT_TRUE(audio);
    const auto output = dir.path() / "proxy.mov";
    ProxyWriter writer(source, output, frames, audio);
    const auto info = writer.exportWith(proxySettings, std::nullopt);

    EXPECT_EQ(info.totalFrames, 4);
    EXPECT_EQ(info.droppedFrames, 0);
    EXPECT_EQ(folderContents(), (std::vector<std::string>{"proxy.mov", "source.mov"}));
    auto asset = AVURLAsset::make(output);
    const auto video = asset->firstTrack(CoreMediaIO::AVMediaType::video);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codecName, "h264");
    EXPECT_EQ(video->naturalSize, (Core::CGSize{640, 360}));
    const auto sound = asset->firstTrack(CoreMediaIO::AVMediaType::audio);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->codecName, "aac");
    EXPECT_EQ(sound->channelsPerFrame, 2u);
    EXPECT_EQ(sound->sampleRate, 44100);
    const auto startTimecode = loadStartTimecode(output);
    ASSERT_TRUE(startTimecode);
    EXPECT_EQ(*startTimecode, loadStartTimecode(source).value());
    EXPECT_EQ(startTimecode->frameNumber, 90000u);
    EXPECT_EQ(videoStreamTimecode(output), "01:00:00:00");

    // The grey level of each frame survives the encoding.
    AVAssetImageGenerator generator(asset);
    for (int i = 0; i < 4; ++i) {
        const auto image = generator.image(CMTime::make(i * 1000 + 100, 25000));
        EXPECT_NEAR(meanGrey(*image), (40 + 50 * i - 16) * 255.0 / 219.0, 8) << "frame " << i;
    }
}

TEST_F(ProxyWriterTest, InvalidFrameRatesEndTheExportBeforeAnyFile) {
    for (double rate : {0.0, -25.0, double(NAN), double(INFINITY)}) {
        auto provider = std::make_shared<MemoryFrameProvider>();
        provider->rate = rate;
        const auto output = dir.path() / "proxy.mov";
        ProxyWriter writer("in.mov", output, provider, nullptr);
        try {
            writer.exportWith(settings(), std::nullopt);
            ADD_FAILURE() << rate;
        } catch (const FrameProviderErrors& e) {
            EXPECT_EQ(e.code(), FrameProviderErrors::Code::invalidFrameRate) << rate;
        }
        EXPECT_TRUE(folderContents().empty()) << rate;
    }
}

TEST_F(ProxyWriterTest, AudioThatCannotBePreparedIsLeftOut) {
    auto provider = std::make_shared<MemoryFrameProvider>();
    const auto output = dir.path() / "proxy.mov";
    ProxyWriter writer("in.mov", output, provider, std::make_shared<FailingAudioProvider>());
    EXPECT_EQ(writer.exportWith(settings(), std::nullopt).totalFrames, 5);
    EXPECT_EQ(log.count("ProxyWriter | Fallback to no audio when preparing audio. Provider failed with error: noReader"), 1u);
    auto asset = AVURLAsset::make(output);
    EXPECT_TRUE(asset->firstTrack(CoreMediaIO::AVMediaType::video));
    EXPECT_FALSE(asset->firstTrack(CoreMediaIO::AVMediaType::timecode));
    // No start timecode anywhere: no timecode line at all.
    EXPECT_FALSE(log.contains("timecode"));
}

TEST_F(ProxyWriterTest, TimecodeProblemsLeaveTheTimecodeOut) {
    const StartTimecode tenHours{900000, 25, false};
    const struct {
        double rate;
        std::string format;
        std::string warning;
    } cases[] = {
        {0.3, AVFileType::mov, "ProxyWriter | No exact frame duration for 0.3fps, skipping the start timecode"},
        {25, AVFileType::mp4,
         "ProxyWriter | The public.mpeg-4 container cannot hold a timecode track, the proxy starts at 00:00:00:00"},
    };
    for (const auto& c : cases) {
        auto provider = std::make_shared<MemoryFrameProvider>();
        provider->rate = c.rate;
        provider->frames = 2;
        const auto output = dir.path() / ("proxy" + std::to_string(int(c.rate)) + ".mov");
        ProxyWriter writer("in.mov", output, provider, nullptr);
        writer.exportWith(settings(ProxyLongDimension::w320, c.format), tenHours);
        EXPECT_TRUE(log.contains(c.warning)) << c.warning;
        EXPECT_FALSE(AVURLAsset::make(output)->firstTrack(CoreMediaIO::AVMediaType::timecode)) << c.rate;
    }
    EXPECT_TRUE(log.contains("ProxyWriter | No exact media time scale for 0.3fps, keeping the writer default"));
}

TEST_F(ProxyWriterTest, TheArgumentTimecodeOverridesTheProviders) {
    auto provider = std::make_shared<MemoryFrameProvider>();
    provider->timecode = StartTimecode{100, 25, false};
    const auto output = dir.path() / "proxy.mov";
    ProxyWriter(dir.path() / "in.mov", output, provider, nullptr).exportWith(settings(), StartTimecode{2500, 25, false});
    EXPECT_EQ(loadStartTimecode(output), (StartTimecode{2500, 25, false}));
    ProxyWriter(dir.path() / "in.mov", output, provider, nullptr).exportWith(settings(), std::nullopt);
    EXPECT_EQ(loadStartTimecode(output), (StartTimecode{100, 25, false}));
}

TEST_F(ProxyWriterTest, DropFrameTimecodesKeepTheirFlag) {
    auto provider = std::make_shared<MemoryFrameProvider>();
    provider->rate = 30000.0 / 1001.0;
    const auto output = dir.path() / "proxy.mov";
    ProxyWriter("in.mov", output, provider, nullptr).exportWith(settings(), StartTimecode{107892, 30, true});
    EXPECT_EQ(loadStartTimecode(output), (StartTimecode{107892, 30, true}));
    EXPECT_EQ(videoStreamTimecode(output), "01:00:00;00");
}

TEST_F(ProxyWriterTest, AFrameRefusedTenTimesIsDroppedAndCounted) {
    auto provider = std::make_shared<MemoryFrameProvider>();
    provider->frames = 6;
    int attempts = 0;
    ProxyWriter writer("in.mov", dir.path() / "proxy.mov", provider, nullptr,
                       [&](const std::filesystem::path& url, const std::string& type) {
                           auto w = AVAssetWriter::make(url, type);
                           w->faults.refuseAppend = [&](CoreMediaIO::AVMediaType media, const CMTime& at) {
                               const bool refuse = media == CoreMediaIO::AVMediaType::video && std::abs(at.seconds() - 0.12) < 1e-6;
                               attempts += refuse;
                               return refuse;
                           };
                           return w;
                       });
    const auto info = writer.exportWith(settings(), std::nullopt);
    EXPECT_EQ(info.totalFrames, 6);
    EXPECT_EQ(info.droppedFrames, 1);
    EXPECT_EQ(attempts, 10);
    EXPECT_TRUE(log.contains("ProxyWriter | Dropped frame at 0.12 for in.mov"));
    EXPECT_TRUE(log.contains("ProxyWriter | Frame stream ended normally for in.mov | Dropped 1/6 frames"));
}

TEST_F(ProxyWriterTest, CancellingWhileTheWriterIsBusyRemovesTheProxy) {
    auto provider = std::make_shared<MemoryFrameProvider>();
    std::atomic<int> waits{0};
    const auto output = dir.path() / "proxy.mov";
    ProxyWriter writer("in.mov", output, provider, nullptr, [&](const std::filesystem::path& url, const std::string& type) {
        auto w = AVAssetWriter::make(url, type);
        w->faults.notReady = [&](CoreMediaIO::AVMediaType) { return ++waits > 0; };
        return w;
    });
    Platform::CancellationToken cancellation;
    auto running = std::async(std::launch::async, [&] { writer.exportWith(settings(), std::nullopt, cancellation); });
    EXPECT_TRUE(QuilloTest::eventually([&] { return waits > 3; }));
    cancellation.cancel();
    EXPECT_THROW(running.get(), Platform::CancellationError);
    EXPECT_TRUE(folderContents().empty());
    EXPECT_TRUE(log.contains("ProxyWriter | Frame stream failed for in.mov: The operation was cancelled."));
}

TEST_F(ProxyWriterTest, AWriterThatFailsToFinishLeavesNothing) {
    auto provider = std::make_shared<MemoryFrameProvider>();
    const auto output = dir.path() / "proxy.mov";
    std::ofstream(output) << "an older proxy";
    ProxyWriter writer("in.mov", output, provider, nullptr, [&](const std::filesystem::path& url, const std::string& type) {
        auto w = AVAssetWriter::make(url, type);
        w->faults.failFinish = true;
        return w;
    });
    EXPECT_THROW(writer.exportWith(settings(), std::nullopt), AVAssetWriterError);
    EXPECT_TRUE(folderContents().empty());
}

TEST_F(ProxyWriterTest, MissingColourTagsBecomeBT709AndPresentOnesStay) {
    auto provider = std::make_shared<MemoryFrameProvider>();
    provider->frames = 2;
    provider->tag = [](CVPixelBuffer& buffer, int i) {
        if (i == 0)
            buffer.attachments[CVImageBufferKeys::colorPrimaries] = "bt2020";
    };
    ProxyWriter("in.mov", dir.path() / "proxy.mov", provider, nullptr).exportWith(settings(), std::nullopt);
    const auto& buffers = provider->source->handedOut;
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0]->attachments.at(CVImageBufferKeys::colorPrimaries), "bt2020");
    EXPECT_EQ(buffers[0]->attachments.at(CVImageBufferKeys::transferFunction), "bt709");
    EXPECT_EQ(buffers[1]->attachments.at(CVImageBufferKeys::colorPrimaries), "bt709");
    EXPECT_EQ(buffers[1]->attachments.at(CVImageBufferKeys::yCbCrMatrix), "bt709");
}

TEST_F(ProxyWriterTest, ProxySizesFollowTheBitratePolicy) {
    const struct {
        Core::CGSize source;
        ProxyLongDimension dimension;
        ProxyBitratePolicy policy;
        Core::CGSize expected;
    } cases[] = {
        {{640, 360}, ProxyLongDimension::w1280, ProxyBitratePolicy::delivery, {640, 360}},
        {{640, 360}, ProxyLongDimension::w320, ProxyBitratePolicy::proxy, {320, 180}},
        {{180, 320}, ProxyLongDimension::w320, ProxyBitratePolicy::delivery, {180, 320}},
    };
    for (const auto& c : cases) {
        auto provider = std::make_shared<MemoryFrameProvider>();
        provider->size = c.source;
        provider->frames = 1;
        auto s = settings(c.dimension);
        s.bitratePolicy = c.policy;
        const auto output = dir.path() / "proxy.mov";
        ProxyWriter("in.mov", output, provider, nullptr).exportWith(s, std::nullopt);
        EXPECT_EQ(AVURLAsset::make(output)->firstTrack(CoreMediaIO::AVMediaType::video)->naturalSize, c.expected);
    }
}

TEST_F(ProxyWriterTest, OtherCodecsOfTheProxyPresets) {
    for (auto preset : {ProxyVideoPreset::hevc, ProxyVideoPreset::proRes422Proxy}) {
        auto provider = std::make_shared<MemoryFrameProvider>();
        provider->frames = 2;
        auto s = settings();
        s.videoPreset = preset;
        const auto output = dir.path() / "proxy.mov";
        ProxyWriter("in.mov", output, provider, nullptr).exportWith(s, std::nullopt);
        EXPECT_EQ(AVURLAsset::make(output)->firstTrack(CoreMediaIO::AVMediaType::video)->codecName,
                  preset == ProxyVideoPreset::hevc ? "hevc" : "prores");
    }
}

// --- the streams --------------------------------------------------------------------------------------------

TEST(AudioSampleStreamTest, NoAudioEndsAtOnce) {
    auto stream = NoAudioProvider().makeSampleStream();
    EXPECT_FALSE(stream.next());
    EXPECT_FALSE(stream.next());
}

TEST(AudioSampleStreamTest, TheProducerWaitsWhileTenSamplesAreUnconsumed) {
    AudioSampleStream::Yield yield;
    AudioSampleStream::Finish finish;
    auto stream = AudioSampleStream::make(10, [&](AudioSampleStream::Yield y, AudioSampleStream::Finish f) {
        yield = std::move(y);
        finish = std::move(f);
    });
    std::atomic<int> produced{0};
    auto producer = std::async(std::launch::async, [&] {
        for (int i = 0; i < 11; ++i) {
            yield(std::make_shared<CMSampleBuffer>(), CMTime::make(i, 10));
            ++produced;
        }
        finish(std::make_exception_ptr(AudioProviderErrors(AudioProviderErrors::Code::failedToDecode)));
    });
    EXPECT_TRUE(QuilloTest::eventually([&] { return produced == 10; }));
    EXPECT_EQ(producer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(produced, 10);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(stream.next()->second, CMTime::make(i, 10));
    producer.get();
    EXPECT_THROW(stream.next(), AudioProviderErrors);
}

TEST(AudioSampleStreamTest, AnEndedStreamKeepsEndingAndGivesItsSlotsBack) {
    auto stream = AudioSampleStream::make(2, [](const AudioSampleStream::Yield& yield, const AudioSampleStream::Finish& finish) {
        yield(std::make_shared<CMSampleBuffer>(), CMTime::zero());
        finish(nullptr);
    });
    EXPECT_TRUE(stream.next());
    EXPECT_EQ(stream.semaphore().value(), 2);
    EXPECT_FALSE(stream.next());
    EXPECT_FALSE(stream.next());
    EXPECT_EQ(stream.semaphore().value(), 4);
}

TEST(FrameStreamTest, AFailingSourceKeepsTheSemaphoreCount) {
    struct Failing : AsyncFrameSource {
        std::optional<Frame> nextFrame(const Platform::CancellationToken&) override {
            throw FrameProviderErrors(FrameProviderErrors::Code::failedToDecode);
        }
    };
    auto semaphore = Core::AsyncSemaphore::make(10);
    FrameStream stream{nullptr, std::make_shared<Failing>(), semaphore};
    const auto before = semaphore->count();
    EXPECT_THROW(stream.next(), FrameProviderErrors);
    EXPECT_EQ(semaphore->count(), before);
}
