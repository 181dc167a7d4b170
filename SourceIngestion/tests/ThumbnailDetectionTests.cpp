// Missing thumbnails, summaries and storyboards told from status bits and files.

#include <fstream>

#include <gtest/gtest.h>

#include "SourceIngestion/tests/ThumbnailServiceFixture.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "SourceIngestion/Thumbnail/ThumbnailDetectionService.h"

using namespace SourceIngestion;
using Status = Persistence::ThumbnailComputationStatuses;
using Size = Core::ThumbnailsSize;
using Core::ThumbnailFormat;

namespace {

// The service takes the sizes to check from config and the file locations from media.service.
// Members are initialised in the order of declaration, so defaultsDir, defaults and config must
// stay ahead of the members built from them.
struct ThumbnailDetectionTest : ::testing::Test {
    SourceIngestionTests::ThumbnailServiceFixture media;
    QuilloTest::TempDir defaultsDir{"detect-defaults"};
    Platform::UserDefaults defaults{"detect", defaultsDir.path()};
    std::shared_ptr<SourceIngestionAppConfig> config = std::make_shared<SourceIngestionAppConfig>(defaults);
    ThumbnailDetectionService service{config, media.service};

    // The uuid and the number 3 must match those in writeThumbnails and in the URL calls of the
    // tests. Otherwise the service would look for files at other locations than the ones written.
    RepresentationThumnbnailIntegrity version(Persistence::ThumbnailComputationStatusSet status,
                                              Persistence::MediaFileTypes type = Persistence::MediaFileTypes::image) {
        return RepresentationThumnbnailIntegrity{"0A1B2C3D", std::move(status), 3, "S", "M", type};
    }
    // There is no heicFormat bit here, so the service looks for JPEG files.
    static Persistence::ThumbnailComputationStatusSet allPresent() {
        return {Status::miniIsPresent, Status::mediumIsPresent, Status::largeIsPresent};
    }
    // The folders do not exist beforehand, hence create_directories. A single byte will do,
    // because the tests depend on the file being there and not on its content.
    void touch(const std::optional<std::filesystem::path>& url) {
        ASSERT_TRUE(url);
        std::filesystem::create_directories(url->parent_path());
        std::ofstream(*url) << "x";
    }
    void writeThumbnails(ThumbnailFormat format, std::vector<Size> sizes = {Size::mini, Size::medium, Size::large}) {
        for (auto size : sizes)
            touch(media.service->imageThumbnailURL(3, "0A1B2C3D", size, format));
    }
};

} // namespace

TEST_F(ThumbnailDetectionTest, WriteFailuresAndMissingBitsComeBeforeFiles) {
    writeThumbnails(ThumbnailFormat::JPEG);
    EXPECT_FALSE(service.isThumbnailMissing(version(allPresent())));
    auto failed = allPresent();
    failed.insert(Status::writeMediumFailed);
    // The three files and the three presence bits are all in place, so the write failure bit alone
    // makes the thumbnail missing.
    EXPECT_TRUE(service.isThumbnailMissing(version(failed)));
    // Here the large bit is absent although its file exists, so a file does not make up for a
    // missing bit.
    EXPECT_TRUE(service.isThumbnailMissing(version({Status::miniIsPresent, Status::mediumIsPresent})));
}

TEST_F(ThumbnailDetectionTest, ConfiguredSizesAndFormatDecideWhichFilesAreLookedFor) {
    writeThumbnails(ThumbnailFormat::JPEG);
    auto heic = allPresent();
    heic.insert(Status::heicFormat);
    // The format comes from the status bits. With heicFormat set the service looks for HEIC files,
    // and the JPEG files on disk do not count.
    EXPECT_TRUE(service.isThumbnailMissing(version(heic)));

    std::filesystem::remove(*media.service->imageThumbnailURL(3, "0A1B2C3D", Size::large, ThumbnailFormat::JPEG));
    EXPECT_TRUE(service.isThumbnailMissing(version(allPresent())));
    // Set after config and service were built and already used, so the setting has to be read
    // again at each check. With large skipped, neither its bit nor its file, removed above, is
    // asked for.
    defaults.set(Platform::JSON(true), "SkipLargeOnThumbnailComputation");
    EXPECT_FALSE(service.isThumbnailMissing(version({Status::miniIsPresent, Status::mediumIsPresent})));
}

TEST_F(ThumbnailDetectionTest, SummaryAndStoryboardOfImagesAreNeverMissing) {
    // No bits and no files, so the media type alone must give the answer.
    auto image = version({});
    EXPECT_FALSE(service.isVideoSummaryMissing(image));
    EXPECT_FALSE(service.isStoryboardMissing(image));
}

TEST_F(ThumbnailDetectionTest, VideoSummaryNeedsItsBitAndItsFile) {
    using Persistence::MediaFileTypes;
    auto summaryURL = media.service->videoSummaryURL(3, "0A1B2C3D");
    // The file exists from the start, which leaves the absent bit as the sole reason for the first
    // result. Later the bit is set and the file is removed, for the opposite case.
    touch(summaryURL);
    EXPECT_TRUE(service.isVideoSummaryMissing(version({}, MediaFileTypes::video)));
    EXPECT_FALSE(service.isVideoSummaryMissing(version({Status::videoSummaryIsPresent}, MediaFileTypes::video)));
    std::filesystem::remove(*summaryURL);
    EXPECT_TRUE(service.isVideoSummaryMissing(version({Status::videoSummaryIsPresent}, MediaFileTypes::video)));
}

TEST_F(ThumbnailDetectionTest, StoryboardNeedsBothBitsAndBothFiles) {
    using Persistence::MediaFileTypes;
    Persistence::ThumbnailComputationStatusSet both{Status::storyboardInfoIsPresent, Status::storyboardImageIsPresent};
    EXPECT_TRUE(service.isStoryboardMissing(version({Status::storyboardImageIsPresent}, MediaFileTypes::video)));
    EXPECT_TRUE(service.isStoryboardMissing(version(both, MediaFileTypes::video)));
    // With both bits set, the JSON file alone is not enough. The result changes once the image is
    // written too.
    touch(media.service->storyboardJSONURL(3, "0A1B2C3D"));
    EXPECT_TRUE(service.isStoryboardMissing(version(both, MediaFileTypes::video)));
    touch(media.service->storyboardURL(3, "0A1B2C3D"));
    EXPECT_FALSE(service.isStoryboardMissing(version(both, MediaFileTypes::video)));
}

TEST_F(ThumbnailDetectionTest, UnformableLocationsCountAsMissingThumbnailsOnly) {
    using Persistence::MediaFileTypes;
    // The service holds the same config object, so it loses its thumbnail folder without being
    // rebuilt.
    media.config->thumbnails.reset();
    Persistence::ThumbnailComputationStatusSet all = allPresent();
    all.insert(Status::videoSummaryIsPresent);
    all.insert(Status::storyboardInfoIsPresent);
    all.insert(Status::storyboardImageIsPresent);
    auto video = version(all, MediaFileTypes::video);
    // The checks below make sense only if no location can be formed. If one is still returned, the
    // test is skipped instead of failing.
    if (media.service->imageThumbnailURL(3, "0A1B2C3D", Size::mini, ThumbnailFormat::JPEG))
        GTEST_SKIP() << "locations do not depend on the thumbnail folder";
    // Without a location the thumbnails count as missing, while a summary or storyboard whose bits
    // are set does not. The status therefore holds each of these bits, so that a missing bit
    // cannot decide the result.
    EXPECT_TRUE(service.isThumbnailMissing(video));
    EXPECT_FALSE(service.isVideoSummaryMissing(video));
    EXPECT_FALSE(service.isStoryboardMissing(video));
}
