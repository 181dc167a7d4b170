#include <gtest/gtest.h>

#include "CoreMediaIO/TavikCoreMediaIOModule.h"
#include "CoreMediaIO/Video/AVFVideoImageExtractor.h"
#include "CoreMediaIO/tests/CubeFixtures.h"
#include "tests/support/MovieFixture.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace CoreMediaIO;
using VideoImageExtractor::Errors;

namespace {

class StillImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        TavikCoreMediaIOModule::resetForTesting();
        TavikCoreMediaIOModule::setup(Platform::LogLevel::verbose, log.logger());
        QuilloTest::MovieOptions options;
        options.width = 160;
        options.height = 90;
        options.frames = 250; // 10 s at 25 fps
        options.audio = false;
        options.greyLevel = [](int i) { return 16 + (i % 200); };
        QuilloTest::writeMovie(dir / "ten.mov", options);
        asset = AVURLAsset::make(dir / "ten.mov");
    }
    void TearDown() override { TavikCoreMediaIOModule::resetForTesting(); }
    // The full-range grey of a frame's limited-range luma.
    static double expectedGrey(int frame) { return (16 + (frame % 200) - 16) * 255.0 / 219.0; }
    static int centreRed(const Core::CGImageRef& image) {
        auto bitmap = image->argbBitmapContext();
        return bitmap->bytes[(bitmap->height / 2) * bitmap->bytesPerRow + (bitmap->width / 2) * 4 + 1];
    }
    QuilloTest::RecordingLogger log;
    QuilloTest::TempDir dir{"coremediaio-stills"};
    std::shared_ptr<AVURLAsset> asset;
};

TEST_F(StillImageTest, ExtractsTheMiddleOrAGivenTime) {
    AVFVideoImageExtractor extractor;
    VideoImageExtractor::ImageSnapshotInput input{asset, Core::ThumbnailsSize::small, 1, std::nullopt, nullptr, nullptr};
    auto middle = extractor.extractImage(input);
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->width(), 128u);
    EXPECT_EQ(middle->height(), 72u);
    EXPECT_NEAR(centreRed(middle), expectedGrey(125), 4);

    input.time = 2.0;
    EXPECT_NEAR(centreRed(extractor.extractImage(input)), expectedGrey(50), 4);
    input.time = 10.0;
    EXPECT_NEAR(centreRed(extractor.extractImage(input)), expectedGrey(249), 4) << "the end gives the last frame";
    for (double bad : {-1.0, 11.0, std::nan("")}) {
        input.time = bad;
        try {
            extractor.extractImage(input);
            FAIL() << bad;
        } catch (const Errors& e) {
            EXPECT_EQ(e.code(), Errors::Code::invalidFrameTime);
        }
    }
}

TEST_F(StillImageTest, AppliesCameraThenCreativeLUT) {
    auto invert = std::make_shared<LUTFile>(dir.write("inv.cube", CoreMediaIOTest::cubeText(9, CoreMediaIOTest::invert)));
    auto broken = std::make_shared<LUTFile>(dir / "missing.cube");
    AVFVideoImageExtractor extractor;
    VideoImageExtractor::ImageSnapshotInput input{asset, Core::ThumbnailsSize::mini, 1, 2.0, broken, invert};
    auto image = extractor.extractImage(input);
    ASSERT_TRUE(image);
    EXPECT_NEAR(centreRed(image), 255 - expectedGrey(50), 5) << "a camera LUT that cannot be made is skipped";
}

TEST_F(StillImageTest, ExtractsManyAndSkipsFailures) {
    AVFVideoImageExtractor extractor;
    VideoImageExtractor::ImagesSnapshotsInput input{asset, Core::ThumbnailsSize::tiny, 1,
                                                    {CMTime::make(25, 25), CMTime::invalid(), CMTime::make(200, 25)}, nullptr, nullptr};
    auto images = extractor.extractImages(input);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->width(), 32u);
    EXPECT_NEAR(centreRed(images[1]), expectedGrey(200), 4);
    EXPECT_EQ(log.count("VideoImageExtractor | Foundation | extractImages - could not extract image at {INVALID} for video at "), 1u);

    input.times.clear();
    EXPECT_TRUE(extractor.extractImages(input).empty());
    QuilloTest::MovieOptions audioOnly;
    audioOnly.video = false;
    QuilloTest::writeMovie(dir / "audio.mov", audioOnly);
    VideoImageExtractor::ImagesSnapshotsInput noVideo{AVURLAsset::make(dir / "audio.mov"), Core::ThumbnailsSize::tiny, 1,
                                                      {CMTime::make(0, 1)}, nullptr, nullptr};
    EXPECT_THROW(extractor.extractImages(noVideo), AVAssetImageGenerator::Errors);
    noVideo.times.clear();
    EXPECT_TRUE(extractor.extractImages(noVideo).empty());
}

TEST_F(StillImageTest, GeneratorsAndPresets) {
    auto generator = makeImageGenerator(asset, std::optional<Core::ThumbnailsSize>(Core::ThumbnailsSize::mini),
                                        CMTime::zero(), CMTime::zero());
    EXPECT_EQ(generator->maximumSize, (Core::CGSize{64, 36}));
    auto results = generator->asyncImages({});
    EXPECT_FALSE(results->next({}));
    EXPECT_EQ(maximumDimension("AVOutputSettingsPresetHEVC1920x1080WithAlpha"), 1920);
    EXPECT_EQ(maximumDimension("AVOutputSettingsPreset640x480"), 640);
    EXPECT_EQ(maximumDimension("something else"), 1024);
}

TEST_F(StillImageTest, PortraitMoviesComeOutUpright) {
    QuilloTest::MovieOptions options;
    options.width = 96;
    options.height = 48;
    options.frames = 3;
    options.rotation = 90;
    options.audio = false;
    QuilloTest::writeMovie(dir / "portrait.mov", options);
    auto portrait = AVURLAsset::make(dir / "portrait.mov");
    auto generator = makeImageGenerator(portrait, std::optional<double>(), CMTime::zero(), CMTime::zero());
    auto image = generator->image(CMTime::make(0, 25));
    EXPECT_EQ(image->width(), 48u);
    EXPECT_EQ(image->height(), 96u);
}

} // namespace
