#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "CoreMediaIO/Video/Proxy/AVFoundation/AVFAudioProvider.h"
#include "CoreMediaIO/Video/Proxy/AVFoundation/AVFFrameProvider.h"
#include "tests/support/Eventually.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;

namespace {

class ProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        TavikCoreMediaIOModule::resetForTesting();
        TavikCoreMediaIOModule::setup(Platform::LogLevel::verbose, log.logger());
    }
    void TearDown() override { TavikCoreMediaIOModule::resetForTesting(); }
    std::filesystem::path movie(const std::string& name, QuilloTest::MovieOptions options) {
        auto path = dir / name;
        QuilloTest::writeMovie(path, options);
        return path;
    }
    QuilloTest::RecordingLogger log;
    QuilloTest::TempDir dir{"coremediaio-providers"};
};

// A reader whose reads are scripted: a number of samples, and optionally a
// read that hangs until released.
class ScriptedReader : public AVAssetReader {
public:
    explicit ScriptedReader(int samples, int hangAt = -1) : samples_(samples), hangAt_(hangAt) {}
    bool canAdd(const AVAssetReaderOutputSettings&) const override { return true; }
    void add(const AVAssetReaderOutputSettings&) override {}
    bool startReading() override {
        if (refuseStart)
            return false;
        status_ = Status::reading;
        return true;
    }
    bool refuseStart = false;
    Status status() const override { return status_; }
    std::optional<std::string> error() const override { return std::nullopt; }
    CMSampleBufferRef copyNextSampleBuffer() override {
        const int index = reads++;
        if (index == hangAt_)
            release.get_future().wait();
        if (index >= samples_) {
            status_ = Status::completed;
            return nullptr;
        }
        auto sample = std::make_shared<CMSampleBuffer>();
        sample->presentationTimeStamp = CMTime::make(index, 44100);
        return sample;
    }
    void cancelReading() override {
        status_ = Status::cancelled;
        ++cancels;
    }
    std::atomic<int> reads{0}, cancels{0};
    std::promise<void> release;

private:
    int samples_, hangAt_;
    std::atomic<Status> status_{Status::unknown};
};

TEST_F(ProviderTest, AudioOfAMovieAsStereo16Bit) {
    QuilloTest::MovieOptions options;
    options.audioSeconds = 0.5;
    options.sampleRate = 48000;
    auto provider = AVFAudioProvider::make(movie("a.mov", options));
    ASSERT_TRUE(provider);
    provider->prepare();
    auto stream = provider->makeSampleStream();
    std::size_t frames = 0;
    while (auto element = stream.next()) {
        EXPECT_EQ(element->first->channels, 2);
        EXPECT_EQ(element->first->sampleRate, 44100);
        frames += element->first->frameCount();
    }
    EXPECT_NEAR(double(frames), 0.5 * 44100, 2000);
}

TEST_F(ProviderTest, SilentMovieHasNoAudioProvider) {
    QuilloTest::MovieOptions options;
    options.audio = false;
    EXPECT_FALSE(AVFAudioProvider::make(movie("silent.mov", options)));
    EXPECT_TRUE(log.contains("Proxy Generation | No audio track found in silent.mov"));
}

TEST_F(ProviderTest, AudioThatCannotStartHasNoProvider) {
    auto reader = std::make_shared<ScriptedReader>(3);
    reader->refuseStart = true;
    EXPECT_FALSE(AVFAudioProvider::make(movie("a.mov", {}), [&](const std::filesystem::path&) { return reader; }));
    EXPECT_TRUE(log.contains("Proxy Generation | Failed to start reading audio: unknown error"));
}

TEST_F(ProviderTest, StalledReadsFailTheStream) {
    QuilloTest::MovieOptions options;
    auto path = movie("a.mov", options);
    // The waiter seam: answers at once, and says "timed out" for the hanging read.
    std::mutex mutex;
    std::vector<std::chrono::nanoseconds> timeouts;
    std::shared_ptr<ScriptedReader> reader = std::make_shared<ScriptedReader>(5, 3);
    auto waiter = [&](const Platform::DispatchSemaphore& s, std::chrono::nanoseconds timeout) {
        std::size_t call;
        {
            std::lock_guard lock(mutex);
            timeouts.push_back(timeout);
            call = timeouts.size();
        }
        if (call == 4) // the fourth read hangs: report its time-out at once
            return s.wait(std::chrono::milliseconds(50)) == Platform::DispatchTimeoutResult::success;
        return s.wait(std::chrono::seconds(20)) == Platform::DispatchTimeoutResult::success;
    };
    auto provider = AVFAudioProvider::make(path, [&](const std::filesystem::path&) { return reader; }, waiter);
    ASSERT_TRUE(provider);
    auto stream = provider->makeSampleStream();
    int got = 0;
    try {
        while (stream.next())
            ++got;
        FAIL() << "a stalled read must fail the stream";
    } catch (const AudioProviderErrors& e) {
        EXPECT_EQ(e.code(), AudioProviderErrors::Code::stalled);
    }
    EXPECT_EQ(got, 3);
    {
        std::lock_guard lock(mutex);
        ASSERT_GE(timeouts.size(), 2u);
        EXPECT_EQ(timeouts[0], std::chrono::seconds(30));
        EXPECT_EQ(timeouts[1], std::chrono::seconds(3));
    }
    reader->release.set_value(); // the abandoned read returns; the cancellation queued after it runs
    EXPECT_TRUE(QuilloTest::eventually([&] { return reader->cancels.load() == 1; }));
}

TEST_F(ProviderTest, AtMostTenSamplesWaitForTheConsumer) {
    auto path = movie("a.mov", {});
    auto reader = std::make_shared<ScriptedReader>(30);
    auto provider = AVFAudioProvider::make(path, [&](const std::filesystem::path&) { return reader; });
    auto stream = provider->makeSampleStream();
    ASSERT_TRUE(QuilloTest::eventually([&] { return reader->reads.load() >= 11; }));
    // The eleventh sample is read and held; nothing more is read meanwhile.
    EXPECT_EQ(reader->reads.load(), 11);
    int count = 0;
    while (stream.next())
        ++count;
    EXPECT_EQ(count, 30);
}

TEST_F(ProviderTest, CancelledStreamStopsReading) {
    auto path = movie("a.mov", {});
    auto reader = std::make_shared<ScriptedReader>(1000);
    auto provider = AVFAudioProvider::make(path, [&](const std::filesystem::path&) { return reader; });
    auto stream = provider->makeSampleStream();
    ASSERT_TRUE(stream.next());
    stream.cancel();
    try {
        while (stream.next()) {
        }
        FAIL();
    } catch (const AudioProviderErrors& e) {
        EXPECT_EQ(e.code(), AudioProviderErrors::Code::cancelled);
    }
    EXPECT_TRUE(QuilloTest::eventually([&] { return reader->cancels.load() == 1; }));
}

TEST_F(ProviderTest, FramesScaledToTheMaximumSize) {
    QuilloTest::MovieOptions options;
    options.width = 96;
    options.height = 54;
    options.frames = 6;
    options.frameRate = {30000, 1001};
    options.timecode = "10:00:00;00";
    options.greyLevel = [](int i) { return 40 + 30 * i; };
    auto path = movie("v.mov", options);
    for (auto preset : {ProxyVideoPreset::h264, ProxyVideoPreset::hevc, ProxyVideoPreset::proRes422Proxy}) {
        auto provider = AVFFrameProvider::make(path, {preset}, {64, 64}, RenderingDevice{});
        provider->prepare();
        EXPECT_NEAR(provider->frameRate(), 30000.0 / 1001.0, 1e-9);
        EXPECT_EQ(provider->originalVideoSize(), (Core::CGSize{96, 54}));
        ASSERT_TRUE(provider->startTimecode());
        EXPECT_TRUE(provider->startTimecode()->isDropFrame);
        EXPECT_EQ(provider->startTimecode()->frameQuanta, 30u);
        EXPECT_EQ(provider->startTimecode()->frameNumber, 1078920u); // 10 hours at 29.97 drop-frame
        auto stream = provider->makeFrameStream();
        int count = 0;
        std::vector<int> lumas;
        while (auto frame = stream.next()) {
            EXPECT_EQ(frame->pixelBuffer->pixelFormat, pixelFormat(preset));
            EXPECT_EQ(frame->pixelBuffer->width, 64u);
            EXPECT_EQ(frame->pixelBuffer->height, 64u);
            EXPECT_EQ(frame->pixelBuffer->attachments.count(CVImageBufferKeys::colorPrimaries), 0u)
                << "a source without colour attachments gives frames without them";
            const auto* p = frame->pixelBuffer->baseAddress();
            if (preset == ProxyVideoPreset::h264)
                lumas.push_back(p[32 * frame->pixelBuffer->bytesPerRow() + 32]);
            ++count;
        }
        EXPECT_EQ(count, 6) << rawValue(preset);
        EXPECT_FALSE(stream.next()) << "after the last frame there is none";
        if (preset == ProxyVideoPreset::h264) {
            ASSERT_EQ(lumas.size(), 6u);
            for (int i = 0; i < 6; ++i)
                EXPECT_NEAR(lumas[i], 40 + 30 * i, 4) << i;
        }
    }
}

TEST_F(ProviderTest, FrameProviderFailures) {
    QuilloTest::MovieOptions audioOnly;
    audioOnly.video = false;
    auto noVideo = AVFFrameProvider::make(movie("a.mov", audioOnly), {}, {64, 64}, std::nullopt);
    try {
        noVideo->prepare();
        FAIL();
    } catch (const FrameProviderErrors& e) {
        EXPECT_EQ(e.code(), FrameProviderErrors::Code::noVideoTrack);
    }
    auto path = movie("v.mov", {});
    auto unprepared = AVFFrameProvider::make(path, {}, {64, 64}, std::nullopt);
    EXPECT_EQ(unprepared->frameRate(), 30.0);
    EXPECT_THROW(unprepared->makeFrameStream(), FrameProviderErrors);

    auto prores = AVFFrameProvider::make(path, {ProxyVideoPreset::proRes422Proxy}, {64, 64}, std::nullopt);
    prores->prepare();
    try {
        prores->makeFrameStream();
        FAIL();
    } catch (const FrameProviderErrors& e) {
        EXPECT_EQ(e.code(), FrameProviderErrors::Code::noMetalRenderingDevice);
    }
    auto noScaler = AVFFrameProvider::make(path, {ProxyVideoPreset::proRes422Proxy}, {64, 64}, RenderingDevice{false});
    noScaler->prepare();
    auto stream = noScaler->makeFrameStream();
    const auto initial = stream.semaphore->count();
    for (int i = 0; i < 2; ++i) {
        try {
            stream.next();
            FAIL();
        } catch (const FrameProviderErrors& e) {
            EXPECT_EQ(e.code(), FrameProviderErrors::Code::failedToScaleFrame);
        }
    }
    EXPECT_TRUE(QuilloTest::eventually([&] { return stream.semaphore->count() == initial; }))
        << "failed requests return their permits";
}

TEST(FrameRateTest, RefinedAndOptimalRates) {
    EXPECT_DOUBLE_EQ(AVFFrameProvider::refinedFrameRate(29.97, CMTime::make(1001, 30000)), 30000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(AVFFrameProvider::refinedFrameRate(30, CMTime::make(1, 60)), 30.0);
    EXPECT_DOUBLE_EQ(AVFFrameProvider::refinedFrameRate(30, std::nullopt), 30.0);
    QuilloTest::RecordingLogger log;
    TavikCoreMediaIOModule::resetForTesting();
    TavikCoreMediaIOModule::setup(Platform::LogLevel::verbose, log.logger());
    auto provider = AVFFrameProvider::make("/x/clip.mov", {}, {64, 64}, std::nullopt);
    EXPECT_EQ(provider->getOptimalFrameRate(12), 12);
    EXPECT_TRUE(log.contains("AV Frame Provider | Warning: Very low frame rate (12fps) for clip.mov"));
    EXPECT_EQ(provider->getOptimalFrameRate(0), 0);
    EXPECT_EQ(provider->getOptimalFrameRate(-1), 30);
    EXPECT_EQ(provider->getOptimalFrameRate(std::nan("")), 30);
    EXPECT_EQ(provider->getOptimalFrameRate(59.94), 59.94);
    TavikCoreMediaIOModule::resetForTesting();
}

TEST(V210ScalerTest, ScalesAndKeepsLevels) {
    auto source = CVPixelBuffer::make(fourCC("v210"), 24, 8);
    Texture luma, chroma;
    ASSERT_TRUE(Texture::make(luma, TexturePixelFormat::r16Unorm, 24, 8));
    ASSERT_TRUE(Texture::make(chroma, TexturePixelFormat::rg16Unorm, 12, 8));
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 24; ++x) {
            const std::uint16_t v = std::uint16_t(300 << 6);
            std::memcpy(luma.texel(x, y), &v, 2);
        }
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 12; ++x) {
            const std::uint16_t cb = std::uint16_t(400 << 6), cr = std::uint16_t(600 << 6);
            std::memcpy(chroma.texel(x, y), &cb, 2);
            std::memcpy(chroma.texel(x, y) + 2, &cr, 2);
        }
    ASSERT_TRUE(MetalV210Scaler::pack(luma, chroma, *source));
    MetalV210Scaler scaler;
    auto out = scaler.scale(*source, 12, 4);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, 12u);
    EXPECT_EQ(out->height, 4u);
    Texture outLuma, outChroma;
    Texture::make(outLuma, TexturePixelFormat::r16Unorm, 12, 4);
    Texture::make(outChroma, TexturePixelFormat::rg16Unorm, 6, 4);
    ASSERT_TRUE(MetalV210Scaler::unpack(*out, outLuma, outChroma));
    std::uint16_t y0, cb0, cr0;
    std::memcpy(&y0, outLuma.texel(5, 2), 2);
    std::memcpy(&cb0, outChroma.texel(2, 1), 2);
    std::memcpy(&cr0, outChroma.texel(2, 1) + 2, 2);
    EXPECT_NEAR(y0 >> 6, 300, 1);
    EXPECT_NEAR(cb0 >> 6, 400, 1);
    EXPECT_NEAR(cr0 >> 6, 600, 1);
    scaler.scale(*source, 12, 4);
    EXPECT_EQ(scaler.planesMade, 1) << "the same sizes reuse the planes";
    scaler.scale(*source, 18, 4);
    EXPECT_EQ(scaler.planesMade, 2);
    EXPECT_FALSE(scaler.scale(*CVPixelBuffer::make(fourCC("BGRA"), 4, 4), 2, 2));
}

} // namespace
