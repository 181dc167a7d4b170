/*
 * Runs the preview service against real files in a temporary folder and judges the result by the
 * pixel size of the file left at the preview location. Each test fills the shared representation
 * with source paths, calls make, and then measures or looks for that file. Many tests plant an
 * older file there first, so the distinct sizes tell whether it was kept, replaced or removed.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "MediaIO/HighRes/HighResImageFiles.h"
#include "MediaIO/tests/ThumbnailTestSupport.h"
#include "Persistence/Models/App/Representation/PathDetails.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"
#include "tests/support/RecordingLogger.h"

using namespace MediaIO;
using Core::ThumbnailsSize;
using Persistence::SourceType;
namespace fs = std::filesystem;

namespace {

// The service, its configuration and the temporary folder come from the second base. The logger
// has to be set in the constructor, before a test calls make, or the messages checked later would
// not be recorded.
struct HighResPreviews : ::testing::Test, MediaIOTest::ServiceFixture {
    QuilloTest::RecordingLogger log;
    Persistence::Representation representation;
    HighResPreviews() {
        service->setLogger(log.logger());
        representation.internalUuid = "ABCDEF99";
    }
    fs::path url() const { return *service->highResPreviewURL(4, representation.internalUuid); }
    void make(ThumbnailsSize largest, const Persistence::PathDetails& details = {}) {
        service->createHighResPreview(4, SourceType::Lightroom, representation, details, largest);
    }
    // Gives 0 when the size cannot be read, so an absent preview fails the size comparison instead
    // of dereferencing an empty optional.
    double longSide() const {
        auto size = HighResFiles::pixelSize(url().string());
        return size ? std::max(size->width, size->height) : 0;
    }
};

} // namespace

TEST_F(HighResPreviews, TheFullSizePreviewWinsAndIsWrittenAsHeic) {
    representation.fullSizePreviewPath = MediaIOTest::writeJPEG(dir.path() / "full.jpg", 1500, 1000).string();
    representation.previewPath = MediaIOTest::writeJPEG(dir.path() / "prev.jpg", 1200, 800).string();
    make(ThumbnailsSize::large);
    ASSERT_TRUE(fs::exists(url()));
    EXPECT_EQ(longSide(), 1500);
    EXPECT_TRUE(log.contains("[Create preview] for representation ABCDEF99"));
    // ISO media files such as HEIC carry the letters ftyp in bytes 4 to 7, after a four-byte box
    // length. The sources are JPEGs, so finding it shows the picture was encoded anew and not
    // copied.
    std::ifstream in(url(), std::ios::binary);
    char header[12] = {};
    in.read(header, 12);
    EXPECT_EQ(std::string(header + 4, 4), "ftyp");
}

TEST_F(HighResPreviews, AMissingFullSizeFileFallsThroughToThePreview) {
    representation.fullSizePreviewPath = (dir.path() / "gone.jpg").string();
    representation.previewPath = MediaIOTest::writeJPEG(dir.path() / "prev.jpg", 1200, 800).string();
    make(ThumbnailsSize::large);
    EXPECT_EQ(longSide(), 1200);
}

TEST_F(HighResPreviews, AnAdjustedRepresentationWithoutPreviewsKeepsItsFile) {
    auto master = MediaIOTest::writeJPEG(dir.path() / "m.jpg", 1800, 900);
    Persistence::PathDetails details;
    details.relativePath = master.string();
    representation.adjustmentStatus = Persistence::AdjustmentStatus(Persistence::AdjustmentStatus::develop);
    // The 300-pixel file stands in for an earlier preview. With develop adjustments and no preview
    // paths, the 1800-pixel master must not replace it, since it would show the picture without
    // its edits.
    MediaIOTest::writeJPEG(url(), 300, 300);
    make(ThumbnailsSize::mini, details);
    EXPECT_EQ(longSide(), 300);

    representation.adjustmentStatus = Persistence::AdjustmentStatus();
    make(ThumbnailsSize::mini, details);
    EXPECT_EQ(longSide(), 1800) << "the unadjusted master is used";
}

TEST_F(HighResPreviews, ACurrentLargeEnoughFileIsLeftAndASmallPictureLeavesNoFile) {
    representation.previewPath = MediaIOTest::writeJPEG(dir.path() / "prev.jpg", 2000, 1000).string();
    MediaIOTest::writeJPEG(url(), 3000, 1500);
    // An edit date one day back is older than the file just written, so the 3000-pixel file counts
    // as current and the 2000-pixel source is not used.
    representation.lastEditedDate = Platform::now() - std::chrono::hours(24);
    make(ThumbnailsSize::large);
    EXPECT_EQ(longSide(), 3000);
    EXPECT_TRUE(log.contains("[Create preview] no need to update ABCDEF99"));

    // Edited since: the picture (2000) is not above huge (2048), so no preview is kept.
    representation.lastEditedDate = Platform::now() + std::chrono::hours(24);
    make(ThumbnailsSize::huge);
    EXPECT_FALSE(fs::exists(url()));
}

TEST_F(HighResPreviews, TheOldPreviewGoesOnlyWhenTheNewOneIsInPlace) {
    representation.previewPath = MediaIOTest::writeJPEG(dir.path() / "prev.jpg", 2000, 1000).string();
    MediaIOTest::writeJPEG(url(), 600, 300);
    // The planted file is 600 pixels long and the source 2000, so reading 2000 afterwards proves
    // the replacement took place.
    make(ThumbnailsSize::large);
    EXPECT_EQ(longSide(), 2000);
    auto entries = std::distance(fs::directory_iterator(url().parent_path()), fs::directory_iterator());
    EXPECT_EQ(entries, 1) << "no temporary file is left";

    // A destination that cannot be replaced (here a folder) makes the write
    // fail; what stood there stays.
    fs::remove(url());
    // Creates the destination itself as a folder with a child, because a file cannot be moved over
    // a folder that is not empty.
    fs::create_directories(url() / "keep");
    make(ThumbnailsSize::large);
    EXPECT_TRUE(fs::exists(url() / "keep"));
    EXPECT_TRUE(log.contains("[Create preview] can't create Highres preview for ABCDEF99"));
}

TEST_F(HighResPreviews, NoLocationNoWork) {
    representation.previewPath = MediaIOTest::writeJPEG(dir.path() / "prev.jpg", 2000, 1000).string();
    service->createHighResPreview(std::nullopt, SourceType::Lightroom, representation, {}, ThumbnailsSize::tiny);
    // Checks the previews folder itself, which must not even be created when there is no source id
    // to build a location from.
    EXPECT_FALSE(fs::exists(*config->previews));
}
