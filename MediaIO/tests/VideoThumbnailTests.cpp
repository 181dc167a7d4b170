/*
 * Follows a movie through the service to the files made from it: thumbnails in several sizes, the
 * composite and the summary movie. A small movie is written for each test, and a master record
 * supplies the source id and uuid from which the paths are derived. One test swaps in an extractor
 * that returns ready-made images and counts its calls; the others use the real one. Failures are
 * checked for a missing movie and for a master without a source.
 */
#include <gtest/gtest.h>

#include "CoreMediaIO/Video/AVFVideoImageExtractor.h"
#include "MediaIO/HighRes/HighResImageFiles.h"
#include "MediaIO/tests/ThumbnailTestSupport.h"
#include "Persistence/Models/App/Master/Master.h"
#include "tests/support/MovieFixture.h"

using namespace MediaIO;
using Core::ThumbnailFormat;
using Core::ThumbnailsSize;
namespace fs = std::filesystem;

namespace {

struct VideoMasters : ::testing::Test, MediaIOTest::ServiceFixture {
    Persistence::Master master;
    // dir belongs to a base class, which is constructed before this member, so the path is valid
    // here.
    fs::path movie = dir.path() / "clip.mov";
    VideoMasters() {
        master.internalUuid = "ABCD1234";
        master.sourceId = 2;
        QuilloTest::MovieOptions options;
        // Twice as wide as high; the composite's expected size rests on this ratio.
        options.width = 320;
        options.height = 160;
        options.frames = 20;
        options.audio = false;
        QuilloTest::writeMovie(movie, options);
    }
    // Gives 0 when the size cannot be read, so a missing file fails the comparison instead of
    // dereferencing an empty optional.
    double longSide(const fs::path& path) {
        auto size = HighResFiles::pixelSize(path.string());
        return size ? std::max(size->width, size->height) : 0;
    }
};

// Counts extractions so the one-frame rule can be seen.
class CountingExtractor : public CoreMediaIO::VideoImageExtractor::Helper {
public:
    int single = 0, several = 0;
    Core::CGImageRef extractImage(const CoreMediaIO::VideoImageExtractor::ImageSnapshotInput&) override {
        ++single;
        // Wider than the medium and mini sizes but within large, so the test sees both shrinking
        // and the refusal to enlarge.
        return MediaIOTest::greyImage(400, 200);
    }
    std::vector<Core::CGImageRef> extractImages(const CoreMediaIO::VideoImageExtractor::ImagesSnapshotsInput& in) override {
        ++several;
        // Keeps the requested times so the test can check their spacing.
        times = in.times;
        return {MediaIOTest::greyImage(40, 20, 10), MediaIOTest::greyImage(40, 20, 80), MediaIOTest::greyImage(40, 20, 160),
                MediaIOTest::greyImage(40, 20, 240)};
    }
    std::vector<CoreMediaIO::CMTime> times;
};

class ServiceWithExtractor : public ThumbnailService {
public:
    using ThumbnailService::ThumbnailService;
    // One extractor is handed out for any asset, so its counters add up over the whole call.
    std::shared_ptr<CountingExtractor> extractor = std::make_shared<CountingExtractor>();
    std::shared_ptr<CoreMediaIO::VideoImageExtractor::Helper>
    videoImageExtractor(const std::shared_ptr<CoreMediaIO::AVURLAsset>&) const override {
        return extractor;
    }
};

} // namespace

TEST_F(VideoMasters, ThumbnailsComeFromOneFrameAtTheLargestSize) {
    auto counting = std::make_shared<ServiceWithExtractor>(config, nullptr, images, videos);
    counting->extractThumbnails(master, movie, true);
    // Three sizes are checked below, yet one extraction served them: the frame is taken once and
    // scaled down.
    EXPECT_EQ(counting->extractor->single, 1);
    EXPECT_EQ(longSide(*images->thumbnailURL(2, "ABCD1234", ThumbnailsSize::large, ThumbnailFormat::JPEG)), 400);
    EXPECT_EQ(longSide(*images->thumbnailURL(2, "ABCD1234", ThumbnailsSize::medium, ThumbnailFormat::JPEG)), 256);
    EXPECT_EQ(longSide(*images->thumbnailURL(2, "ABCD1234", ThumbnailsSize::mini, ThumbnailFormat::JPEG)), 64);

    // The composite: four frames at 0, 1/4, 1/2, 3/4 in a grid sized from the track.
    EXPECT_EQ(counting->extractor->several, 1);
    ASSERT_EQ(counting->extractor->times.size(), 4u);
    EXPECT_EQ(counting->extractor->times[0].value, 0);
    // Compares raw values: with even spacing the third time is twice the second.
    EXPECT_EQ(counting->extractor->times[2].value, 2 * counting->extractor->times[1].value);
    auto composite = *videos->compositeURL(2, "ABCD1234", ThumbnailFormat::JPEG);
    auto size = HighResFiles::pixelSize(composite.string());
    ASSERT_TRUE(size);
    // The grid keeps the track's shape: 320 by 160 is 2 to 1, and so is 1024 by 512.
    EXPECT_EQ(size->width, 1024);
    EXPECT_EQ(size->height, 512);
}

TEST_F(VideoMasters, TheRealExtractorWritesFramesOfTheMovie) {
    service->extractThumbnails(master, movie, false);
    EXPECT_EQ(longSide(*images->thumbnailURL(2, "ABCD1234", ThumbnailsSize::mini, ThumbnailFormat::JPEG)), 64);
    // The last argument was false, so no composite may appear.
    EXPECT_FALSE(fs::exists(*videos->compositeURL(2, "ABCD1234", ThumbnailFormat::JPEG)));
}

TEST_F(VideoMasters, AMissingVideoIsAnInvalidMaster) {
    try {
        service->extractThumbnails(master, dir.path() / "gone.mov", false);
        FAIL();
    } catch (const ThumbnailServiceError& error) {
        EXPECT_EQ(error.code(), ThumbnailServiceError::Code::invalidMaster);
        EXPECT_EQ(std::string(error.what()), "Invalid master at " + (dir.path() / "gone.mov").string());
    }
    EXPECT_THROW(service->createSummaryVideo(master, dir.path() / "gone.mov", nullptr), ThumbnailServiceError);
}

TEST_F(VideoMasters, TheSummaryMovieIsWrittenWhereTheStoreSaysAndReadBack) {
    service->createSummaryVideo(master, movie, nullptr);
    auto summary = *videos->summaryURL(master);
    ASSERT_TRUE(fs::exists(summary));
    EXPECT_TRUE(service->extractSummaryThumbnail(2, "ABCD1234", ThumbnailsSize::small, 0));
    // A uuid without a summary movie gives an empty result, not an exception.
    EXPECT_FALSE(service->extractSummaryThumbnail(2, "OTHER000", ThumbnailsSize::small, 0));
    EXPECT_TRUE(service->videoSummaryReader(master));
    Persistence::Master noSource = master;
    // Without a source id no summary location can be derived, so the reader is absent.
    noSource.sourceId.reset();
    EXPECT_FALSE(service->videoSummaryReader(noSource));
    service->createSummaryVideo(noSource, movie, nullptr); // no location: a warning, no error
}
