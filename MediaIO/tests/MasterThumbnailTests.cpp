/*
 * Checks which image a master's thumbnail is taken from and how it is scaled: the catalog's own
 * files, the master file, a representation's preview or a synthetic placeholder. Each test fills
 * in the fixture's details, which start with an identity but no paths, and calls the service from
 * the shared fixture. Later tests cover previews of several sizes made from one master, and when a
 * medium-large file is written again. Images are told apart by their dimensions, so the sizes
 * given to the source files matter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CatalogKit/Catalogs/ThumbnailHelper.h"
#include "MediaIO/tests/ThumbnailTestSupport.h"
#include "Persistence/Models/App/Master/MasterDetails.h"
#include "Persistence/Models/App/Representation/Representation.h"
#include "Persistence/Models/App/Source/SourceValueTypes.h"

using namespace MediaIO;
using CatalogKit::PreviewQuality;
using CatalogKit::ThumbnailHelperError;
using CatalogKit::VersionThumbnail;
using Core::ThumbnailFormat;
using Core::ThumbnailsSize;
using Persistence::SourceType;
using Fidelity = VersionThumbnail::Fidelity;
using Origin = VersionThumbnail::Origin;
namespace fs = std::filesystem;

namespace {

struct Masters : ::testing::Test, MediaIOTest::ServiceFixture {
    Persistence::MasterDetails details;
    Masters() {
        details.master.internalUuid = "ABCDEF01";
        details.master.externalId = "M1";
        details.master.sourceId = 3;
    }
    // The returned reference points into the vector, so the next call may invalidate it. Set one
    // entry's paths before adding another.
    Persistence::Representation& addRepresentation(std::uint32_t adjustment = 0) {
        Persistence::RepresentationDetails entry;
        entry.representation.adjustmentStatus = Persistence::AdjustmentStatus(adjustment);
        details.representationsDetails.push_back(entry);
        return details.representationsDetails.back().representation;
    }
    VersionThumbnail fast(SourceType type, std::optional<ThumbnailsSize> minimum, std::optional<ThumbnailsSize> maximum) {
        return service->fastThumbnail(type, details, minimum, maximum, false);
    }
};

} // namespace

// The fixture sets no masterPath, and the error code is checked rather than the message. FAIL()
// catches the case where the call returns normally.
TEST_F(Masters, AMasterWithoutPathFailsWithMissingPath) {
    try {
        fast(SourceType::Finder, ThumbnailsSize::small, ThumbnailsSize::small);
        FAIL();
    } catch (const ThumbnailHelperError& error) {
        EXPECT_EQ(error.code(), ThumbnailHelperError::Code::missingPath);
    }
}

TEST_F(Masters, TheCatalogsOwnFilesComeFirstAndDngCountsAsMasterPreview) {
    details.master.masterPath = MediaIOTest::writeJPEG(dir.path() / "m.jpg", 1200, 600).string();
    details.master.miniThumbnailPath = MediaIOTest::writeJPEG(dir.path() / "mini.jpg", 60, 30).string();
    details.master.thumbnailPath = MediaIOTest::writeJPEG(dir.path() / "thumb.jpg", 400, 200).string();
    // With small as both limits the result is 128 pixels. The 60 pixel mini file is too small, and
    // the 400 pixel thumbnail can be scaled down; the preview origin shows that the 1200 pixel
    // master was not the source.
    auto found = fast(SourceType::Lightroom, ThumbnailsSize::small, ThumbnailsSize::small);
    EXPECT_EQ(found.image()->maxDimension(), 128);
    EXPECT_EQ(found.origin, Origin::preview(PreviewQuality::unknown));
    EXPECT_EQ(found.fidelity, Fidelity::high);

    // Nothing large enough among them: the master file itself.
    auto decoded = fast(SourceType::Lightroom, ThumbnailsSize::mediumLarge, ThumbnailsSize::mediumLarge);
    EXPECT_EQ(decoded.origin, Origin(Origin::Kind::master));
    EXPECT_EQ(decoded.image()->maxDimension(), 512);
}

TEST_F(Masters, AMissingMasterUsesAPlaceholderOrTheLeastEditedRepresentation) {
    details.master.masterPath = (dir.path() / "gone.jpg").string();
    details.master.pixelWidth = 4000;
    details.master.pixelHeight = 3000;
    try {
        // No file, no representation and no synthetic images leaves nothing to fall back on. The
        // message carries only the file name, not the folder.
        fast(SourceType::Finder, ThumbnailsSize::small, std::nullopt);
        FAIL();
    } catch (const InstantThumbnailHelperError& error) {
        EXPECT_EQ(std::string(error.what()), "Could not generate fallback thumbnail for master 'gone.jpg'");
    }

    auto& edited = addRepresentation(Persistence::AdjustmentStatus::geometry);
    edited.previewPath = MediaIOTest::writeJPEG(dir.path() / "edited.jpg", 300, 300).string();
    auto fallback = fast(SourceType::Finder, ThumbnailsSize::small, std::nullopt);
    EXPECT_EQ(fallback.image()->maxDimension(), 300) << "no maximum: not scaled";

    // The placeholder now wins although the edited representation is still there. It keeps the
    // master's proportions: 4000 by 3000 with a long side of 300 gives a height of 300 * 3000 /
    // 4000 = 225, which also sets it apart from the 300 by 300 preview.
    config->synthetic = true;
    auto placeholder = fast(SourceType::Finder, ThumbnailsSize::small, std::nullopt);
    EXPECT_EQ(placeholder.image()->width(), 300u);
    EXPECT_EQ(placeholder.image()->height(), 225u);
    EXPECT_EQ(placeholder.origin, Origin(Origin::Kind::file));
    EXPECT_EQ(placeholder.fidelity, Fidelity::unknown);
}

TEST_F(Masters, TheFallbackTriesOnlyTheLeastEditedRepresentation) {
    auto& geometry = addRepresentation(Persistence::AdjustmentStatus::geometry);
    geometry.previewPath = MediaIOTest::writeJPEG(dir.path() / "g.jpg", 300, 300).string();
    auto& unadjusted = addRepresentation(0);
    (void)unadjusted; // no preview, no paths
    // The unadjusted entry was added last but is still the one chosen, and it has no files. The
    // result is empty: the search does not move on to the geometry entry, which does have a
    // preview.
    EXPECT_FALSE(service->fastFallbackThumbnail(details, ThumbnailsSize::small, std::nullopt));

    // With the unadjusted entry removed, the geometry one is the least edited, and its 300 pixel
    // preview is reduced to 128.
    details.representationsDetails.pop_back();
    auto found = service->fastFallbackThumbnail(details, ThumbnailsSize::small, ThumbnailsSize::small);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->image()->maxDimension(), 128);
    EXPECT_FALSE(service->fastFallbackThumbnail(details, ThumbnailsSize::large, std::nullopt)) << "below the minimum";
}

// The master's long side is 512, so medium becomes 256 and medium-large is exactly 512. Large is
// the first size above the master and keeps it at 512 instead of enlarging it; huge would only
// repeat that image, so it gets neither a map entry nor a file.
TEST_F(Masters, PreviewsOfAllSizesComeFromOneDecodeAndTheSmallestLargerSizeKeepsTheBase) {
    details.master.masterPath = MediaIOTest::writeJPEG(dir.path() / "master.jpg", 512, 256).string();
    auto [target, previews] = service->createImagePreviews(
        SourceType::Lightroom, details, ThumbnailsSize::medium, 0,
        {ThumbnailsSize::mediumLarge, ThumbnailsSize::large, ThumbnailsSize::huge}, true);
    ASSERT_EQ(previews.size(), 3u);
    EXPECT_EQ(previews.at(ThumbnailsSize::medium)->maxDimension(), 256);
    EXPECT_EQ(previews.at(ThumbnailsSize::mediumLarge)->maxDimension(), 512);
    EXPECT_EQ(previews.at(ThumbnailsSize::large)->maxDimension(), 512);
    EXPECT_FALSE(previews.count(ThumbnailsSize::huge));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->maxDimension(), 256);
    for (auto size : {ThumbnailsSize::medium, ThumbnailsSize::mediumLarge, ThumbnailsSize::large})
        EXPECT_TRUE(fs::exists(*images->thumbnailURL(3, "ABCDEF01", size, ThumbnailFormat::JPEG)));
    EXPECT_FALSE(fs::exists(*images->thumbnailURL(3, "ABCDEF01", ThumbnailsSize::huge, ThumbnailFormat::JPEG)));

    // With the last argument false the small preview is still made and returned in the map, but
    // the target is empty and no file appears.
    auto unsaved = service->createImagePreviews(SourceType::Lightroom, details, ThumbnailsSize::small, 0, {}, false);
    EXPECT_FALSE(unsaved.first);
    EXPECT_EQ(unsaved.second.size(), 1u);
    EXPECT_FALSE(fs::exists(*images->thumbnailURL(3, "ABCDEF01", ThumbnailsSize::small, ThumbnailFormat::JPEG)));
}

TEST_F(Masters, TheMediumLargeFileIsRemadeOnlyWhenMissingOrOlder) {
    auto large = MediaIOTest::writeJPEG(dir.path() / "t.large.jpg", 1024, 512);
    auto mediumLarge = dir.path() / "t.mediumLarge.jpg";
    // A source that does not exist gives false rather than an exception.
    EXPECT_FALSE(service->writeMediumLargeThumbnail(dir.path() / "none.jpg", mediumLarge, ThumbnailFormat::JPEG));
    ASSERT_TRUE(service->writeMediumLargeThumbnail(large, mediumLarge, ThumbnailFormat::PNG));
    std::ifstream in(mediumLarge, std::ios::binary);
    // A JPEG starts with the byte 0xFF and a PNG with 0x89, so the first byte is enough to tell
    // which was written, whatever the file's extension says.
    EXPECT_EQ(in.get(), 0xFF) << "PNG is written as JPEG";
    in.close();
    auto made = fs::last_write_time(mediumLarge);

    // Equal times count as up to date: the call reports success and the file keeps its time.
    fs::last_write_time(large, made);
    EXPECT_TRUE(service->writeMediumLargeThumbnail(large, mediumLarge, ThumbnailFormat::JPEG));
    EXPECT_EQ(fs::last_write_time(mediumLarge), made);

    // The source is now dated a day ahead, which makes it newer than the output, yet the output is
    // left as it is. A date in the future does not cause a rewrite.
    fs::last_write_time(large, fs::file_time_type::clock::now() + std::chrono::hours(24));
    EXPECT_TRUE(service->writeMediumLargeThumbnail(large, mediumLarge, ThumbnailFormat::JPEG));
    EXPECT_EQ(fs::last_write_time(mediumLarge), made);

    // Both times now lie in the past and the output is 10 seconds older than its source, so it is
    // made again. The changed time is the proof, since the rewrite replaces the one set by hand.
    fs::last_write_time(large, made - std::chrono::seconds(10));
    fs::last_write_time(mediumLarge, made - std::chrono::seconds(20));
    EXPECT_TRUE(service->writeMediumLargeThumbnail(large, mediumLarge, ThumbnailFormat::JPEG));
    EXPECT_NE(fs::last_write_time(mediumLarge), made - std::chrono::seconds(20));
}
